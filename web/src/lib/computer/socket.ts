// Opens the computer's WebSockets (terminal, screen) with a fresh access token in the query.
import { computerBase, computerSocketUrl, type ComputerHostState } from "./host.js";

/** The part of a WebSocket the opener touches; the browser's WebSocket fits it. */
export interface SocketLike {
  binaryType: string;
}

export interface ComputerSocketOptions<S extends SocketLike> {
  host: () => ComputerHostState;
  apiUrl: () => string;
  pageOrigin: () => string;
  /** A fresh access token from the API client. */
  accessToken: () => Promise<string>;
  createSocket: (url: string) => S;
}

export function createComputerSocketOpener<S extends SocketLike>(options: ComputerSocketOptions<S>) {
  /**
   * Opens the socket for `path` on the computer host (else the API base, else the page's
   * origin), binary messages delivered as array buffers. The host is read after the token
   * arrives, so the socket goes where the latest status says. A refused host raises its
   * sentence and no socket is made.
   */
  return async function openComputerSocket(path: string): Promise<S> {
    const token = await options.accessToken();
    const base = computerBase(options.host(), options.apiUrl(), options.pageOrigin());
    const socket = options.createSocket(computerSocketUrl(base, path, token));
    socket.binaryType = "arraybuffer";
    return socket;
  };
}
