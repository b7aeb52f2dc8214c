import { describe, expect, it, vi } from "vitest";
import { ApiError } from "./errors.js";
import { parseStoredLogin, renewStoredLogin } from "./session.js";

const login = (fields: Record<string, unknown>) => JSON.stringify({ access_token: "at-old", refresh_token: "rt-old", expires_in: 900, user: { id: "u", email: "a@x.io" }, expires_at: 5, ...fields });
const answer = { access_token: "at-new", refresh_token: "rt-new", expires_in: 60, user: { id: "u", email: "a@x.io" } };

describe("renewStoredLogin", () => {
  it("trades the stored login's refresh token for the stored form of a new login", async () => {
    const refresh = vi.fn(async () => answer);
    const text = await renewStoredLogin(login({}), refresh, () => 1_000);
    expect(refresh).toHaveBeenCalledWith("rt-old");
    expect(parseStoredLogin(text)).toEqual({ ...answer, expires_at: 61_000 });
  });

  it.each([
    ["text that is not a login", "not json", async () => answer],
    ["a login without a refresh token", login({ refresh_token: "" }), async () => answer],
    ["a refused refresh", login({}), async () => Promise.reject(new ApiError("INVALID_REFRESH_TOKEN", "no", 401))],
    ["no network", login({}), async () => Promise.reject(ApiError.network())],
    ["an answer that is not a login", login({}), async () => ({ access_token: "at-new" })],
  ])("gives nothing for %s", async (_, text, refresh) => {
    expect(await renewStoredLogin(text, refresh)).toBeNull();
  });
});
