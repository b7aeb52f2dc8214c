// The dialogs that the dashboard's New menu opens: create a group, add a pin, create a department.

import type { Group } from "../../lib/api/index.js";
import type { useCrewSpaces } from "../../lib/hooks/index.js";
import type { CrewMember } from "./crewLogic.js";
import { CreateGroupDialog, useWorkspacePeople } from "./GroupDialogs.js";
import { AddPinDialog, DepartmentDialog } from "./SpaceDialogs.js";

export type NewDialog = "group" | "pin" | "department";

export function NewDialogs({ dialog, workspaceId, me, members, spaces, onClose, onGroupCreated }: { dialog: NewDialog | null; workspaceId: string; me: string | null; members: readonly CrewMember[]; spaces: ReturnType<typeof useCrewSpaces>; onClose: () => void; onGroupCreated: (group: Group) => void }) {
  if (dialog === "group") return <GroupCreator workspaceId={workspaceId} me={me} members={members} spaces={spaces} onClose={onClose} onGroupCreated={onGroupCreated} />;
  if (dialog === "pin")
    return <AddPinDialog crew={members} groups={spaces.groups} departments={spaces.departments} isPinned={spaces.isPinned} onPin={spaces.pin} onClose={onClose} />;
  if (dialog === "department") return <DepartmentDialog onSave={spaces.createDepartment} onClose={onClose} />;
  return null;
}

function GroupCreator({ workspaceId, me, members, spaces, onClose, onGroupCreated }: { workspaceId: string; me: string | null; members: readonly CrewMember[]; spaces: ReturnType<typeof useCrewSpaces>; onClose: () => void; onGroupCreated: (group: Group) => void }) {
  const people = useWorkspacePeople(workspaceId);
  return <CreateGroupDialog crew={members} people={people} me={me} onCreate={spaces.createGroup} onCreated={onGroupCreated} onClose={onClose} />;
}
