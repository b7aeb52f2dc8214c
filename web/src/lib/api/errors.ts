// The page's one error value for every failed call of the service.

export const NETWORK_MESSAGE = "Can't reach Vesko. Check your connection and try again.";
export const SIGNED_OUT_MESSAGE = "You're signed out.";

export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly code: string;
  /** The HTTP status of the answer; 0 when there was none. */
  readonly status: number;

  constructor(code: string, message: string, status = 0) {
    super(message);
    this.code = code;
    this.status = status;
  }

  static network(): ApiError {
    return new ApiError("NETWORK", NETWORK_MESSAGE, 0);
  }

  static signedOut(): ApiError {
    return new ApiError("UNAUTHORIZED", SIGNED_OUT_MESSAGE, 401);
  }

  static unknown(status: number): ApiError {
    return new ApiError("UNKNOWN", `Request failed (${status})`, status);
  }
}

export function isApiError(error: unknown): error is ApiError {
  return error instanceof ApiError;
}

export function errorCode(error: unknown): string {
  return error instanceof ApiError ? error.code : "UNKNOWN";
}
