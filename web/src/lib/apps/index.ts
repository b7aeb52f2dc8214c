// Apps (the service's MCP servers) and their accounts: the rules and the connecting hook.
export * from "./apps.js";
export * from "./servers.js";
export * from "./useAppConnect.js";
