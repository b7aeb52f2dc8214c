import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { startApiClient } from "./lib/api";

// Resolving the environment throws on a bad build setting, so a misbuilt page never starts.
startApiClient();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
