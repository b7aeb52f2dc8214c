// The page's one chat hub, bound to the chat socket address and the requester's access token.

import { apiClient, wsUrl } from "../api/client.js";
import { getChatHub, type ChatHub } from "../chat/hub.js";

let replacement: ChatHub | null = null;

function accessToken(): Promise<string> {
  try {
    return apiClient().accessToken();
  } catch {
    return Promise.reject(new Error("signed out"));
  }
}

export function pageChatHub(): ChatHub {
  return replacement ?? getChatHub({ url: wsUrl, getToken: accessToken });
}

/** For tests: the hub the hooks use instead of the page's own (null restores it). */
export function replacePageChatHub(hub: ChatHub | null): void {
  replacement = hub;
}
