// The page's module-wide computer channels, bound to the one API client.
import { apiClient, apiUrl, currentEnvironment } from "../api/client.js";
import { shellBridge } from "../api/transport.js";
import { createComputerFetch, createComputerFiles } from "./files.js";
import { createComputerHostStore } from "./host.js";
import { createComputerSocketOpener } from "./socket.js";

export * from "./files.js";
export * from "./host.js";
export * from "./input.js";
export * from "./poller.js";
export * from "./screen.js";
export * from "./socket.js";

function isLocal(): boolean {
  try {
    return currentEnvironment().environment === "local";
  } catch {
    // Before start-up nothing is known to be local, so only encrypted hosts are taken.
    return false;
  }
}

const hostStore = createComputerHostStore(isLocal);

/** Called with the socket_url of every computer status the page reads. */
export const rememberComputerHost = hostStore.remember;
export const computerHostState = hostStore.get;

export const computerFetch = createComputerFetch({
  host: hostStore.get,
  apiUrl: () => apiUrl,
  shell: shellBridge,
  fetch: (url, init) => globalThis.fetch(url, init),
});

export const { downloadComputerFile, uploadComputerFile } = createComputerFiles({
  computerFetch,
  accessToken: () => apiClient().accessToken(),
});

export const openComputerSocket = createComputerSocketOpener<WebSocket>({
  host: hostStore.get,
  apiUrl: () => apiUrl,
  pageOrigin: () => globalThis.location?.origin ?? "",
  accessToken: () => apiClient().accessToken(),
  createSocket: (url) => new WebSocket(url),
});
