// The workspace's usage summary and the bots' meetings.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { ApiGroups } from "../api/groups.js";
import type { Meeting, UsageSummary } from "../api/records.js";
import { errorMessage } from "../api/texts.js";
import { useResource } from "../api/useResource.js";

export function useUsage(
  usageApi: Pick<ApiGroups["usageApi"], "summary" | "updateSettings">,
  billingApi: Pick<ApiGroups["billingApi"], "topUp">,
  org: string | null | undefined,
) {
  const resource = useResource<UsageSummary>(org ? `usage:${org}` : null, () => usageApi.summary(org!));
  // The answer of a settings change stands for the summary until the next reload.
  const [saved, setSaved] = useState<{ org: string; summary: UsageSummary } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const summary = saved && saved.org === org ? saved.summary : resource.data;

  const saveSettings = async (settings: Record<string, unknown>): Promise<UsageSummary | null> => {
    if (!org) return null;
    setBusy(true);
    setError(null);
    try {
      const answer = await usageApi.updateSettings(org, settings);
      setSaved({ org, summary: answer });
      return answer;
    } catch (failure) {
      setError(errorMessage(failure));
      return null;
    } finally {
      setBusy(false);
    }
  };

  const topUp = async (pack: string): Promise<string | null> => {
    if (!org) return null;
    setBusy(true);
    setError(null);
    try {
      return (await billingApi.topUp(org, pack)).checkout_url;
    } catch (failure) {
      setError(errorMessage(failure));
      return null;
    } finally {
      setBusy(false);
    }
  };

  const { reload: reloadResource } = resource;
  const reload = useCallback(() => {
    setSaved(null);
    reloadResource();
  }, [reloadResource]);

  return {
    summary,
    loaded: summary !== undefined,
    loadError: summary === undefined ? resource.error : undefined,
    busy,
    error,
    saveSettings,
    topUp,
    reload,
  };
}

export const MEETINGS_POLL_MS = 10_000;
const ACTIVE_MEETING = new Set(["starting", "joining", "lobby", "in_call", "ending"]);

export function isMeetingActive(meeting: Pick<Meeting, "status">): boolean {
  return ACTIVE_MEETING.has(meeting.status);
}

export function meetingStatusText(meeting: Pick<Meeting, "status" | "detail">): string {
  switch (meeting.status) {
    case "starting":
      return "Getting ready to join";
    case "joining":
      return "Joining the call";
    case "lobby":
      return meeting.detail || "Waiting to be let in";
    case "in_call":
      return "In a meeting";
    case "ending":
      return "Writing the summary";
    case "ended":
      return "Meeting over";
    case "failed":
      return meeting.detail || "Couldn't join";
    default:
      return "";
  }
}

export function useMeetings(meetingsApi: Pick<ApiGroups["meetingsApi"], "list" | "join" | "leave">, org: string | null | undefined) {
  const resource = useResource<Meeting[]>(org ? `meetings:${org}` : null, () => meetingsApi.list(org!, true));
  const { data, setData, reload } = resource;
  const [busy, setBusy] = useState(false);
  const meetings = useMemo(() => (data ?? []).filter(isMeetingActive), [data]);
  const anyActive = meetings.length > 0;

  useEffect(() => {
    if (!anyActive) return;
    const timer = setInterval(reload, MEETINGS_POLL_MS);
    return () => clearInterval(timer);
  }, [anyActive, reload]);

  const join = async (body: { agent_id: string; url: string; max_minutes?: number }): Promise<Meeting> => {
    setBusy(true);
    try {
      const meeting = await meetingsApi.join(body);
      setData((list) => [meeting, ...(list ?? []).filter((m) => m.id !== meeting.id)]);
      return meeting;
    } finally {
      setBusy(false);
    }
  };

  const leave = async (id: string): Promise<Meeting> => {
    setBusy(true);
    try {
      const meeting = await meetingsApi.leave(id);
      setData((list) => list?.map((m) => (m.id === id ? meeting : m)));
      return meeting;
    } finally {
      setBusy(false);
    }
  };

  return {
    meetings,
    loaded: data !== undefined,
    error: data === undefined ? resource.error : undefined,
    busy,
    join,
    leave,
    forAgent: (botId: string) => meetings.find((m) => m.agent_id === botId),
  };
}
