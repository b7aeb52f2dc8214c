// The crew's dialogs with the data they fetch for themselves (the workspace's people), in a
// chunk of their own: they open only from the New menu and a group's settings button.

import type { Group } from "../../lib/api/index.js";
import type { useCrewSpaces } from "../../lib/hooks/index.js";
import type { CrewMember } from "./crewLogic.js";
import { CreateGroupDialog, GroupSettingsDialog, useWorkspacePeople } from "./GroupDialogs.js";
import { AddPinDialog, DepartmentDialog } from "./SpaceDialogs.js";
import type { NewDialog } from "./NewDialogs.js";

export interface NewDialogProps {
  dialog: NewDialog;
  workspaceId: string;
  me: string | null;
  members: readonly CrewMember[];
  spaces: ReturnType<typeof useCrewSpaces>;
  onClose: () => void;
  onGroupCreated: (group: Group) => void;
}

export function NewDialogShown({ dialog, workspaceId, me, members, spaces, onClose, onGroupCreated }: NewDialogProps) {
  if (dialog === "group") return <GroupCreator workspaceId={workspaceId} me={me} members={members} spaces={spaces} onClose={onClose} onGroupCreated={onGroupCreated} />;
  if (dialog === "pin")
    return <AddPinDialog crew={members} groups={spaces.groups} departments={spaces.departments} isPinned={spaces.isPinned} onPin={spaces.pin} onClose={onClose} />;
  return <DepartmentDialog onSave={spaces.createDepartment} onClose={onClose} />;
}

function GroupCreator({ workspaceId, me, members, spaces, onClose, onGroupCreated }: Omit<NewDialogProps, "dialog">) {
  const people = useWorkspacePeople(workspaceId);
  return <CreateGroupDialog crew={members} people={people} me={me} onCreate={spaces.createGroup} onCreated={onGroupCreated} onClose={onClose} />;
}

export function GroupSettingsHost({ workspaceId, members, ...rest }: { group: Group; members: readonly CrewMember[]; workspaceId: string | null; me: string | null; onChanged: (group: Group) => void; onGone: (id: string) => void; onClose: () => void }) {
  const people = useWorkspacePeople(workspaceId);
  return <GroupSettingsDialog crew={members} people={people} {...rest} />;
}
