// The dialogs that the dashboard's New menu opens: create a group, add a pin, create a department.
// Their code loads the first time one opens.

import { lazyScreen, LoadingDialog } from "../../ui/primitives/index.js";
import type { NewDialogProps } from "./dialogHosts.js";

export type NewDialog = "group" | "pin" | "department";

const Shown = lazyScreen(() => import("./dialogHosts.js").then((m) => m.NewDialogShown));

export function NewDialogs({ dialog, ...rest }: Omit<NewDialogProps, "dialog"> & { dialog: NewDialog | null }) {
  if (dialog === null) return null;
  return <Shown fallback={<LoadingDialog width={dialog === "group" ? 520 : 420} height={dialog === "group" ? 500 : 220} />} dialog={dialog} {...rest} />;
}
