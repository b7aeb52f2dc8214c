// The bot in an online meeting: the dialog that sends it to one, and the header chip while it
// is there.

import { useState } from "react";
import type { Meeting } from "../../lib/api/index.js";
import { meetingStatusText } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { Button, TextField, Tooltip } from "../../ui/primitives/index.js";
import { ErrorLine } from "../common/parts.js";
import { DialogFrame, useSave } from "../crew/dialogFrame.js";
import { MEETING_LINK_EXAMPLE, PLATFORM_NAMES, meetingPlatform, minutesInput, stayMinutes, type MeetingPlatform } from "./meetingLink.js";

export function AddToMeetingDialog({ botName, onJoin, onClose }: { botName: string; onJoin: (body: { url: string; max_minutes?: number }) => Promise<unknown>; onClose: () => void }) {
  const [link, setLink] = useState("");
  const [minutes, setMinutes] = useState("");
  const save = useSave();
  const stay = stayMinutes(minutes);
  const valid = meetingPlatform(link) !== null && stay !== null;
  const join = () => {
    if (!valid || save.busy) return;
    void save.run(() => onJoin({ url: link.trim(), ...(typeof stay === "number" ? { max_minutes: stay } : {}) }), onClose);
  };
  const title = `Add ${botName} to a meeting`;
  return (
    <DialogFrame
      label={title}
      title={title}
      width={460}
      busy={save.busy}
      onClose={onClose}
      onSubmit={join}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={save.busy}>Cancel</Button>
          <Button type="submit" disabled={!valid || save.busy}>{save.busy ? "Joining…" : "Join"}</Button>
        </>
      }
    >
      <span className="vesko-meeting-icon" aria-hidden="true"><Icon name="mic" size={18} /></span>
      <TextField label="Meeting link" autoFocus value={link} placeholder={`${MEETING_LINK_EXAMPLE} or a Zoom link`} onChange={(event) => setLink(event.target.value)} />
      <TextField label="Stay at most (minutes, up to 180)" inputMode="numeric" placeholder="180" value={minutes} onChange={(event) => setMinutes(minutesInput(event.target.value))} />
      {stay === null && <ErrorLine>Pick 5 to 180 minutes, or leave it empty.</ErrorLine>}
      <p className="vesko-muted">Joins from your computer as a guest named “{botName} (Vesko)”. The host may need to let it in. It reads the captions and posts a summary here after.</p>
      {save.error && <ErrorLine>{save.error}</ErrorLine>}
    </DialogFrame>
  );
}

export function MeetingChip({ botName, meeting, leaving, onLeave }: { botName: string; meeting: Meeting; leaving: boolean; onLeave: () => void }) {
  const status = meetingStatusText(meeting);
  const lines = meeting.lines;
  const platform = PLATFORM_NAMES[meeting.platform as MeetingPlatform] ?? meeting.platform;
  const tip = `${platform} · ${meeting.url}${meeting.detail ? `\n${meeting.detail}` : ""}`;
  return (
    <Tooltip label={tip}>
      <span className="vesko-meeting-chip" role="status" aria-label={`${botName}: ${status}`}>
        <span className={meeting.status === "in_call" ? "vesko-meeting-dot vesko-meeting-live" : "vesko-meeting-dot"} aria-hidden="true" />
        <span className="vesko-meeting-status">{status}</span>
        {lines > 0 && <span className="vesko-muted">{lines} lines</span>}
        {meeting.status !== "ending" && (
          <Button size="sm" variant="secondary" disabled={leaving} onClick={onLeave}>{leaving ? "Leaving…" : "Leave"}</Button>
        )}
      </span>
    </Tooltip>
  );
}
