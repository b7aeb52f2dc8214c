import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage } from "../../lib/api/texts";
import { Button, Notice } from "./basic";
import { Dialog } from "./Dialog";

export interface ConfirmDialogProps {
  title: string;
  text: ReactNode;
  confirmLabel: string;
  busyLabel: string;
  onConfirm: () => Promise<unknown> | unknown;
  onClose: () => void;
  /** The sentence shown for a failure; the service's error sentences by default. */
  describeError?: (error: unknown) => string;
}

/**
 * Asks before a destructive action. While the action runs both buttons are disabled and neither
 * Escape nor the backdrop closes it; a failure shows its sentence and the dialog stays open.
 */
export function ConfirmDialog({ title, text, confirmLabel, busyLabel, onConfirm, onClose, describeError = errorMessage }: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    confirmRef.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, []);

  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await onConfirm();
      // Success keeps the busy state until the caller closes the dialog.
    } catch (failure) {
      if (!mounted.current) return;
      setError(describeError(failure));
      setBusy(false);
    }
  };

  return (
    <Dialog
      label={title}
      onClose={onClose}
      dismissOnBackdrop={!busy}
      dismissOnEscape={!busy}
      className="vk-confirm"
      style={{ width: 440, maxWidth: "calc(100vw - 32px)" }}
    >
      <h2 className="vk-confirm-title">{title}</h2>
      <div className="vk-confirm-text">{text}</div>
      {error ? <Notice tone="error">{error}</Notice> : null}
      <div className="vk-confirm-actions">
        <Button variant="secondary" onClick={onClose} disabled={busy}>
          Cancel
        </Button>
        <Button ref={confirmRef} variant="danger" onClick={() => void confirm()} disabled={busy}>
          {busy ? busyLabel : confirmLabel}
        </Button>
      </div>
    </Dialog>
  );
}
