// The page editor full window over everything, and the host that keeps what a save on the way
// out could not save: a notice with the reason, and "Open page" to go back to the same text.
import { useState } from "react";
import { WindowButtons } from "../../lib/desktop/index.js";
import type { PageSession } from "../../lib/pages/session.js";
import { Button, Dialog } from "../../ui/primitives/index.js";
import { PageEditor } from "./PageEditor.js";

export interface PageOverlayProps {
  pageId: string;
  botName: string;
  onClose: () => void;
  /** "All pages": where the bot's page list is shown; without it, back only closes the overlay. */
  onAllPages?: () => void;
  onLeaveFailed?: (text: string, session: PageSession) => void;
  session?: PageSession | null;
}

/**
 * The overlay covers the whole window, so it carries the window's own buttons. Neither Escape nor
 * the backdrop closes it: leaving goes through the editor, which saves first.
 */
export function PageOverlay({ pageId, botName, onClose, onAllPages, onLeaveFailed, session }: PageOverlayProps) {
  return (
    <Dialog label="Page" onClose={onClose} dismissOnEscape={false} dismissOnBackdrop={false} className="vesko-page-overlay">
      <PageEditor key={pageId} pageId={pageId} botName={botName} onBack={onAllPages ?? onClose} onClose={onClose}
        onLeaveFailed={onLeaveFailed} session={session} headerEnd={<WindowButtons height={40} />} />
    </Dialog>
  );
}

export interface PagesOverlayHostProps {
  /** The page shown, or null. */
  pageId: string | null;
  botName: string;
  onOpen: (pageId: string) => void;
  onClose: () => void;
  /** Shows the bot's page list; "All pages" leads there. */
  onAllPages?: () => void;
}

export function PagesOverlayHost({ pageId, botName, onOpen, onClose, onAllPages }: PagesOverlayHostProps) {
  const [failed, setFailed] = useState<{ text: string; session: PageSession } | null>(null);
  // The session opened again from the notice; it holds the text that was not saved.
  const [reopened, setReopened] = useState<PageSession | null>(null);
  return (
    <>
      {pageId && (
        <PageOverlay
          pageId={pageId}
          botName={botName}
          session={reopened && reopened.pageId === pageId ? reopened : null}
          onLeaveFailed={(text, session) => setFailed({ text, session })}
          onClose={() => {
            setReopened(null);
            onClose();
          }}
          onAllPages={onAllPages && (() => {
            setReopened(null);
            onAllPages();
          })}
        />
      )}
      {failed && !pageId && (
        <div role="alert" className="vesko-page-leave-notice">
          <span>
            <strong>{failed.session.state.title.trim() || "Untitled page"}</strong> {failed.text}
          </span>
          <Button
            size="sm"
            onClick={() => {
              setReopened(failed.session);
              setFailed(null);
              onOpen(failed.session.pageId);
            }}
          >
            Open page
          </Button>
          <Button size="sm" variant="outline" onClick={() => setFailed(null)}>OK</Button>
        </div>
      )}
    </>
  );
}
