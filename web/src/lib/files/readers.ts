// The office readers are heavy and rarely needed: each loads on first use and is shared; a
// failed load is forgotten so the next preview tries again.
import { loadOnce } from "../../ui/content/lazy";

export const loadDocReaders = loadOnce(() => import("./docReaders.js"));
export const loadSheetReader = loadOnce(() => import("./sheetReader.js"));
