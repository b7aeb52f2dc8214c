// The frame and the save helper that the crew's and the bot profile's small dialogs share.

import { useState, type FormEvent, type ReactNode } from "react";
import { errorMessage } from "../../lib/api/index.js";
import { Button, Dialog } from "../../ui/primitives/index.js";

/** Runs one async save with a busy flag and an error sentence; the caller closes on success. */
export function useSave() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (work: () => Promise<unknown>, then?: () => void) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      then?.();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}

/** A dialog with a title, a scrolling body and a footer; `width` "full" fills the window. */
export function DialogFrame({ label, title, lead, width, busy, onClose, onSubmit, footer, align, children }: { label: string; title: string; lead?: string; width: number | "full"; busy: boolean; onClose: () => void; onSubmit?: (event: FormEvent) => void; footer?: ReactNode; align?: "top" | "center"; children: ReactNode }) {
  const size = width === "full" ? { width: "calc(100vw - 32px)", height: "calc(100vh - 32px)" } : { width, maxWidth: "calc(100vw - 32px)", maxHeight: "85vh" };
  return (
    <Dialog label={label} onClose={onClose} dismissOnBackdrop={!busy} dismissOnEscape={!busy} align={align} className="vesko-crew-dialog" style={size}>
      <form className="vesko-crew-dialog-form" onSubmit={(event) => { event.preventDefault(); onSubmit?.(event); }}>
        <div className="vesko-crew-dialog-head">
          <h2 className="vk-confirm-title">{title}</h2>
          {lead && <p className="vesko-muted">{lead}</p>}
        </div>
        <div className="vesko-crew-dialog-body">{children}</div>
        {footer && <div className="vk-confirm-actions vesko-crew-dialog-foot">{footer}</div>}
      </form>
    </Dialog>
  );
}

/** Cancel and the submit button, both disabled while busy; the submit shows its busy label. */
export function FormFooter({ busy, label, busyLabel, onCancel }: { busy: boolean; label: string; busyLabel: string; onCancel: () => void }) {
  return (
    <>
      <Button variant="secondary" onClick={onCancel} disabled={busy}>Cancel</Button>
      <Button type="submit" disabled={busy}>{busy ? busyLabel : label}</Button>
    </>
  );
}
