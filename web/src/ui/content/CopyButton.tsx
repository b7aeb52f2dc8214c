import { useEffect, useState } from "react";
import { Icon } from "../Icon";
import { CopyIcon } from "./icons";

export interface CopyButtonProps {
  text: string;
  /** The visible word. */
  label?: string;
  /** What is copied, for the accessible label ("Copy code"). */
  what?: string;
}

const COPIED_MS = 1600;

/** Copies its text to the clipboard and shows "Copied" for a moment; a failed copy changes nothing. */
export function CopyButton({ text, label = "Copy", what = "code" }: CopyButtonProps) {
  const [copiedAt, setCopiedAt] = useState<number | null>(null);

  useEffect(() => {
    if (copiedAt === null) return;
    const timer = setTimeout(() => setCopiedAt(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copiedAt]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopiedAt(Date.now());
    } catch {
      // Nothing to show: the button stays as it was.
    }
  };

  const copied = copiedAt !== null;
  return (
    <button
      type="button"
      className="vesko-copy"
      aria-label={copied ? "Copied" : `Copy ${what}`}
      onClick={() => void copy()}
    >
      {copied ? <Icon name="check" size={14} /> : <CopyIcon />}
      <span>{copied ? "Copied" : label}</span>
    </button>
  );
}
