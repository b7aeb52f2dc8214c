// The crew list: every bot and group of the workspace under pins and departments, with search,
// category filters, live states and right-click menus. Collapses to a strip of faces.

import { memo, useCallback, useDeferredValue, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Department, Group, Pin } from "../../lib/api/index.js";
import { crewLayout, type PinKind } from "../../lib/hooks/index.js";
import { Icon } from "../../ui/Icon.js";
import { ContextMenu, ResizablePanel, Tooltip, type MenuAction } from "../../ui/primitives/index.js";
import { BotFace } from "../chat/BotFace.js";
import { crewCategories, dragListWidth, LIST_COLLAPSED, LIST_MAX, LIST_MIN, effectiveFilter, memberMatches, type CrewMember } from "./crewLogic.js";
import { CrewSkeleton, GroupTile, StateBadge } from "./parts.js";
import { useCrewExpression } from "./useCrewExpression.js";

export interface CrewListProps {
  members: readonly CrewMember[];
  activeAgentId: string | null;
  onSelectAgent: (id: string) => void;
  onOpenPalette?: () => void;
  width: number;
  onWidthChange?: (width: number) => void;
  collapsed: boolean;
  onCollapsedChange?: (collapsed: boolean) => void;
  loading?: boolean;
  groups?: readonly Group[];
  activeGroupId?: string | null;
  onSelectGroup?: (id: string) => void;
  departments?: readonly Department[];
  pins?: readonly Pin[];
  onTogglePin?: (kind: PinKind, id: string, pinnedNow: boolean) => void;
  onMovePin?: (from: number, to: number) => void;
  canManageDepartments?: boolean;
  onMoveToDepartment?: (kind: "bot" | "group", id: string, department: string | null) => void;
  onRenameDepartment?: (department: Department) => void;
  onDeleteDepartment?: (department: Department) => void;
}

interface OpenMenu {
  at: { x: number; y: number };
  label: string;
  actions: MenuAction[];
}

const SHORTCUT = typeof navigator !== "undefined" && /Mac/i.test(navigator.platform) ? "⌘K" : "Ctrl K";

/**
 * What a row does, the same object for the list's whole life: each call reaches the list's
 * current handlers, so a row redraws only when what it shows changes.
 */
interface RowActions {
  select(kind: "bot" | "group", id: string): void;
  menu(kind: "bot" | "group", id: string, name: string, event: React.MouseEvent): void;
  drag(kind: PinKind, id: string): DragProps | undefined;
}

/** The drag handlers of a pinned row, read from the list when they run. */
function rowDrag(actions: RowActions, kind: PinKind, id: string, dimmed: boolean): DragProps {
  return {
    draggable: true,
    onDragStart: (event) => actions.drag(kind, id)?.onDragStart?.(event),
    onDragEnd: () => actions.drag(kind, id)?.onDragEnd?.(),
    onDragOver: (event) => actions.drag(kind, id)?.onDragOver?.(event),
    onDrop: (event) => actions.drag(kind, id)?.onDrop?.(event),
    style: dimmed ? { opacity: 0.5 } : undefined,
  };
}

/** Two crew rows that draw the same. */
export function sameMember(a: CrewMember, b: CrewMember): boolean {
  return (
    a.id === b.id && a.name === b.name && a.role === b.role && a.color === b.color && a.eyeColor === b.eyeColor && a.expression === b.expression &&
    a.time === b.time && a.message === b.message && a.category?.key === b.category?.key && a.category?.name === b.category?.name && a.upgradeAvailable === b.upgradeAvailable
  );
}

interface ListRowProps {
  member: CrewMember;
  active: boolean;
  actions: RowActions;
  /** Pinned rows can be dragged to reorder the pins. */
  pinned: boolean;
  dimmed: boolean;
}

// Rows out of sight are not laid out (crew.css), and a row far below the visible part of the
// list waits with its face, the costliest part of a row, until it comes near. Whether a row is
// near is measured when it first shows, so the rows on screen always draw their faces at once
// whatever the engine reports later; only rows measured far off wait for the observer.
const NEAR_MARGIN = 600;
let nearObserver: IntersectionObserver | null = null;
const whenNear = new Map<Element, () => void>();

function observeNear(element: Element, onNear: () => void): () => void {
  if (!nearObserver) {
    nearObserver = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const done = whenNear.get(entry.target);
          nearObserver?.unobserve(entry.target);
          whenNear.delete(entry.target);
          done?.();
        }
      },
      { rootMargin: `${NEAR_MARGIN}px 0px` },
    );
  }
  whenNear.set(element, onNear);
  nearObserver.observe(element);
  return () => {
    whenNear.delete(element);
    nearObserver?.unobserve(element);
  };
}

/** Whether the element is or has been near the visible part of the window. */
export function isNear(rect: { top: number; bottom: number }, viewportHeight: number, margin = NEAR_MARGIN): boolean {
  return rect.bottom >= -margin && rect.top <= viewportHeight + margin;
}

/** Whether the row's face should be drawn: at once for rows on or near the screen, and where the page cannot observe. */
function useSeen(ref: React.RefObject<HTMLElement | null>): boolean {
  const [seen, setSeen] = useState(typeof IntersectionObserver === "undefined");
  useLayoutEffect(() => {
    const element = ref.current;
    if (seen || !element) return;
    if (isNear(element.getBoundingClientRect(), window.innerHeight)) {
      setSeen(true);
      return;
    }
    return observeNear(element, () => setSeen(true));
  }, [ref, seen]);
  return seen;
}

const ListCrewRow = memo(
  function ListCrewRow({ member, active, actions, pinned, dimmed }: ListRowProps) {
    const item = useRef<HTMLLIElement>(null);
    const seen = useSeen(item);
    return (
      <li ref={item}>
        <CrewRow
          member={member}
          active={active}
          collapsed={false}
          face={seen}
          onSelect={() => actions.select("bot", member.id)}
          onMenu={(event) => actions.menu("bot", member.id, member.name, event)}
          dragProps={pinned ? rowDrag(actions, "bot", member.id, dimmed) : undefined}
        />
      </li>
    );
  },
  (a, b) => a.active === b.active && a.actions === b.actions && a.pinned === b.pinned && a.dimmed === b.dimmed && sameMember(a.member, b.member),
);

function CrewRow({ member, active, collapsed, face = true, onSelect, onMenu, dragProps }: { member: CrewMember; active: boolean; collapsed: boolean; face?: boolean; onSelect: () => void; onMenu?: (event: React.MouseEvent) => void; dragProps?: DragProps }) {
  const live = useCrewExpression(member.id);
  const expression = live ?? member.expression ?? "ready";
  if (collapsed) {
    return (
      <Tooltip label={member.name}>
        <button type="button" className={active ? "vesko-crew-mini vesko-crew-current" : "vesko-crew-mini"} aria-current={active || undefined} aria-label={member.name} onClick={onSelect} onContextMenu={onMenu}>
          <BotFace color={member.color} size={36} expression={expression} />
        </button>
      </Tooltip>
    );
  }
  return (
    <button
      type="button"
      className={active ? "vesko-crew-row vesko-crew-current" : "vesko-crew-row"}
      aria-current={active || undefined}
      onClick={onSelect}
      onContextMenu={onMenu}
      {...dragProps}
    >
      {face ? <BotFace color={member.color} size={40} expression={expression} ring={active ? "var(--vesko-fill)" : "var(--vesko-bg)"} /> : <span className="vesko-crew-face-wait" aria-hidden="true" />}
      <span className="vesko-crew-row-text">
        <span className="vesko-crew-row-top">
          <span className="vesko-crew-name vesko-ellipsis">{member.name}</span>
          {member.role && <span className="vesko-crew-role vesko-ellipsis">{member.role}</span>}
          {member.upgradeAvailable && (
            <Tooltip label="Its template has a newer version. Open its profile to upgrade.">
              <span className="vesko-crew-upgrade">Upgrade</span>
            </Tooltip>
          )}
          <span className="vesko-crew-side">{stateLabel(expression) ? <StateBadge expression={expression} /> : member.time}</span>
        </span>
        <span className="vesko-crew-message vesko-ellipsis">
          {member.category ? `${member.category.name} · ` : ""}
          {member.message}
        </span>
      </span>
    </button>
  );
}

const stateLabel = (expression: string) => expression === "working" || expression === "needs-you" || expression === "stuck";

function GroupRow({ group, members, active, collapsed, onSelect, onMenu, dragProps }: { group: Group; members: readonly CrewMember[]; active: boolean; collapsed: boolean; onSelect: () => void; onMenu?: (event: React.MouseEvent) => void; dragProps?: DragProps }) {
  const bots = group.bots.slice(0, 4).map((b) => ({ id: b.id, color: members.find((m) => m.id === b.id)?.color ?? "chief" }));
  if (collapsed) {
    return (
      <Tooltip label={group.name}>
        <button type="button" className={active ? "vesko-crew-mini vesko-crew-current" : "vesko-crew-mini"} aria-label={group.name} onClick={onSelect} onContextMenu={onMenu}>
          <GroupTile bots={bots} size={34} />
        </button>
      </Tooltip>
    );
  }
  const people = group.people.length;
  return (
    <button type="button" className={active ? "vesko-crew-row vesko-crew-current" : "vesko-crew-row"} aria-current={active || undefined} onClick={onSelect} onContextMenu={onMenu} {...dragProps}>
      <GroupTile bots={bots} size={38} />
      <span className="vesko-crew-row-text">
        <span className="vesko-crew-row-top">
          <span className="vesko-crew-name vesko-ellipsis">{group.name}</span>
          <span className="vesko-crew-role">Group</span>
        </span>
        <span className="vesko-crew-message vesko-ellipsis">
          {group.bots.map((b) => b.name).join(", ")}
          {people > 1 ? ` · ${people} people` : ""}
        </span>
      </span>
    </button>
  );
}

interface DragProps {
  draggable?: boolean;
  onDragStart?: (event: React.DragEvent) => void;
  onDragEnd?: () => void;
  onDragOver?: (event: React.DragEvent) => void;
  onDrop?: (event: React.DragEvent) => void;
  style?: React.CSSProperties;
}

const NO_MEMBERS: readonly CrewMember[] = [];
const NO_GROUPS: readonly Group[] = [];
const NO_DEPARTMENTS: readonly Department[] = [];
const NO_PINS: readonly Pin[] = [];

export function CrewList(props: CrewListProps) {
  const { activeAgentId, onSelectAgent, collapsed, activeGroupId = null } = props;
  // The rows are drawn in the background, a slice at a time, so that a crew of hundreds never
  // holds the page up; until the first drawing is done the list shows its skeleton.
  const members = useDeferredValue(props.members, NO_MEMBERS);
  const groups = useDeferredValue(props.groups ?? NO_GROUPS, NO_GROUPS);
  const departments = useDeferredValue(props.departments ?? NO_DEPARTMENTS, NO_DEPARTMENTS);
  const pins = useDeferredValue(props.pins ?? NO_PINS, NO_PINS);
  const drawing = members.length === 0 && props.members.length > 0;
  const [search, setSearch] = useState("");
  const [filterChoice, setFilter] = useState("all");
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const [dragging, setDragging] = useState<number | null>(null);

  const categories = crewCategories(members);
  const filter = effectiveFilter(filterChoice, categories);
  const matching = members.filter((m) => memberMatches(m, filter, search));
  const q = search.trim().toLowerCase();
  const matchingGroups = filter === "all" ? groups.filter((g) => q === "" || g.name.toLowerCase().includes(q)) : [];
  const structured = q === "" && filter === "all" && (groups.length > 0 || departments.length > 0 || pins.length > 0);

  const isPinned = (kind: PinKind, id: string) => pins.some((p) => p.kind === kind && p.id === id);
  const pinIndex = (kind: PinKind, id: string) => pins.findIndex((p) => p.kind === kind && p.id === id);
  const hasMenus = !!props.onTogglePin || !!props.onMoveToDepartment;

  const itemMenu = (kind: "bot" | "group", id: string, name: string) => (event: React.MouseEvent) => {
    if (!hasMenus) return;
    event.preventDefault();
    const actions: MenuAction[] = [];
    const pinned = isPinned(kind, id);
    if (props.onTogglePin) actions.push({ label: pinned ? "Unpin" : "Pin to top", run: () => props.onTogglePin?.(kind, id, pinned) });
    if (props.canManageDepartments && props.onMoveToDepartment) {
      const own = departments.find((d) => (kind === "bot" ? d.bot_ids : d.group_ids).includes(id));
      departments
        .filter((d) => d.id !== own?.id)
        .forEach((d, i) => actions.push({ label: `Move to ${d.name}`, separated: i === 0 && actions.length > 0, run: () => props.onMoveToDepartment?.(kind, id, d.id) }));
      if (own) actions.push({ label: `Remove from ${own.name}`, run: () => props.onMoveToDepartment?.(kind, id, null) });
    }
    if (actions.length > 0) setMenu({ at: { x: event.clientX, y: event.clientY }, label: `${name} actions`, actions });
  };

  const departmentMenu = (department: Department) => (event: React.MouseEvent) => {
    if (!hasMenus) return;
    event.preventDefault();
    const actions: MenuAction[] = [];
    const pinned = isPinned("department", department.id);
    if (props.onTogglePin) actions.push({ label: pinned ? "Unpin" : "Pin to top", run: () => props.onTogglePin?.("department", department.id, pinned) });
    if (props.canManageDepartments && props.onRenameDepartment) actions.push({ label: "Rename", separated: actions.length > 0, run: () => props.onRenameDepartment?.(department) });
    if (props.canManageDepartments && props.onDeleteDepartment) actions.push({ label: "Delete department", danger: true, run: () => props.onDeleteDepartment?.(department) });
    if (actions.length > 0) setMenu({ at: { x: event.clientX, y: event.clientY }, label: `${department.name} actions`, actions });
  };

  const dragFor = (kind: PinKind, id: string): DragProps | undefined => {
    if (!props.onMovePin) return undefined;
    const index = pinIndex(kind, id);
    return {
      draggable: true,
      onDragStart: (event) => {
        event.dataTransfer?.setData("text/plain", String(index));
        setDragging(index);
      },
      onDragEnd: () => setDragging(null),
      onDragOver: (event) => {
        if (dragging !== null) event.preventDefault();
      },
      onDrop: (event) => {
        event.preventDefault();
        if (dragging !== null && dragging !== index) props.onMovePin?.(dragging, index);
        setDragging(null);
      },
      style: dragging === index ? { opacity: 0.5 } : undefined,
    };
  };

  // The rows' handlers go through `latest`, so that `rowActions` never changes.
  const latest = useRef({ onSelectAgent, onSelectGroup: props.onSelectGroup, itemMenu, dragFor });
  latest.current = { onSelectAgent, onSelectGroup: props.onSelectGroup, itemMenu, dragFor };
  const rowActions = useMemo<RowActions>(
    () => ({
      select: (kind, id) => (kind === "bot" ? latest.current.onSelectAgent(id) : latest.current.onSelectGroup?.(id)),
      menu: (kind, id, name, event) => latest.current.itemMenu(kind, id, name)(event),
      drag: (kind, id) => latest.current.dragFor(kind, id),
    }),
    [],
  );
  const byId = useMemo(() => new Map(members.map((m) => [m.id, m])), [members]);

  const bot = (id: string, pinned = false) => {
    const member = byId.get(id);
    if (!member) return null;
    return (
      <ListCrewRow key={`bot-${id}`} member={member} active={member.id === activeAgentId && !activeGroupId} actions={rowActions} pinned={pinned && !!props.onMovePin} dimmed={pinned && dragging !== null && dragging === pinIndex("bot", id)} />
    );
  };
  const group = (id: string, pinned = false) => {
    const g = groups.find((x) => x.id === id);
    if (!g) return null;
    return (
      <li key={`group-${id}`}>
        <GroupRow group={g} members={members} active={g.id === activeGroupId} collapsed={false} onSelect={() => props.onSelectGroup?.(g.id)} onMenu={itemMenu("group", g.id, g.name)} dragProps={pinned ? dragFor("group", id) : undefined} />
      </li>
    );
  };

  const layout = crewLayout({ botIds: members.map((m) => m.id), groups, departments, pins });
  const departmentBlock = (entry: (typeof layout.departments)[number], pinned: boolean): ReactNode => {
    const { department, botIds, groupIds } = entry;
    const open = !folded.has(department.id);
    const drag = pinned ? dragFor("department", department.id) : undefined;
    return (
      <li key={`department-${department.id}`} className="vesko-department">
        <button
          type="button"
          className="vesko-department-head"
          aria-expanded={open}
          onClick={() =>
            setFolded((set) => {
              const next = new Set(set);
              if (next.has(department.id)) next.delete(department.id);
              else next.add(department.id);
              return next;
            })
          }
          onContextMenu={departmentMenu(department)}
          {...drag}
        >
          <Icon name={open ? "chevron-down" : "chevron-right"} size={14} />
          <span className="vesko-ellipsis">{department.name}</span>
          <span className="vesko-muted">{groupIds.length + botIds.length}</span>
        </button>
        {open && (
          <ul className="vesko-crew-items">
            {groupIds.length + botIds.length === 0 ? <li className="vesko-muted vesko-department-empty">Nothing here yet.</li> : [...groupIds.map((id) => group(id)), ...botIds.map((id) => bot(id))]}
          </ul>
        )}
      </li>
    );
  };

  // A drag of the edge below the collapse threshold folds the list to its strip of faces.
  const onDrag = (width: number) => {
    const next = dragListWidth(width);
    if (next.collapsed !== collapsed) props.onCollapsedChange?.(next.collapsed);
    if (!next.collapsed) props.onWidthChange?.(next.width);
  };
  const column = (className: string, content: ReactNode) => (
    <ResizablePanel as="nav" label="Crew" side="left" tone="surface" className={className}
      width={collapsed ? LIST_COLLAPSED : props.width} onWidthChange={onDrag}
      resizable={props.onWidthChange ? { min: LIST_MIN, max: LIST_MAX } : undefined}>
      {content}
    </ResizablePanel>
  );

  if (collapsed) {
    return (
      column("vesko-crew-list vesko-crew-collapsed", <>
        {(props.loading && members.length === 0) || drawing ? (
          <CrewSkeleton collapsed />
        ) : (
          <>
            {groups.map((g) => (
              <GroupRow key={g.id} group={g} members={members} active={g.id === activeGroupId} collapsed onSelect={() => props.onSelectGroup?.(g.id)} />
            ))}
            {members.map((m) => (
              <CrewRow key={m.id} member={m} active={m.id === activeAgentId && !activeGroupId} collapsed onSelect={() => onSelectAgent(m.id)} />
            ))}
          </>
        )}
      </>)
    );
  }

  let body: ReactNode;
  if ((props.loading && members.length === 0) || drawing) body = <CrewSkeleton />;
  else if (structured) {
    body = (
      <>
        {layout.pinned.length > 0 && (
          <section aria-label="Pinned">
            <h3 className="vesko-crew-heading">Pinned</h3>
            <ul className="vesko-crew-items">
              {layout.pinned.map((p) => {
                if (p.kind === "bot") return bot(p.id, true);
                if (p.kind === "group") return group(p.id, true);
                const entry = layout.departments.find((d) => d.department.id === p.id);
                return entry ? departmentBlock(entry, true) : null;
              })}
            </ul>
          </section>
        )}
        {layout.departments.some((d) => !d.pinned) && <ul className="vesko-crew-items">{layout.departments.filter((d) => !d.pinned).map((d) => departmentBlock(d, false))}</ul>}
        {layout.groupIds.length > 0 && (
          <section aria-label="Groups">
            <h3 className="vesko-crew-heading">Groups</h3>
            <ul className="vesko-crew-items">{layout.groupIds.map((id) => group(id))}</ul>
          </section>
        )}
        {layout.botIds.length > 0 && (
          <section aria-label="Bots">
            <h3 className="vesko-crew-heading">Bots</h3>
            <ul className="vesko-crew-items">{layout.botIds.map((id) => bot(id))}</ul>
          </section>
        )}
      </>
    );
  } else if (members.length > 0 && matching.length === 0 && matchingGroups.length === 0) {
    body = <p className="vesko-muted vesko-crew-none">{q !== "" ? "No bots match your search." : "No bots in this category."}</p>;
  } else {
    body = (
      <ul className="vesko-crew-items">
        {matchingGroups.map((g) => group(g.id))}
        {matching.map((m) => bot(m.id))}
      </ul>
    );
  }

  return (
    column("vesko-crew-list", <>
      <div className="vesko-crew-head" data-drag-region="">
        <div className="vesko-crew-search">
          <Icon name="search" size={16} />
          <input type="search" aria-label="Search bots" placeholder="Search bots" value={search} onChange={(e) => setSearch(e.target.value)} />
          {props.onOpenPalette && (
            <Tooltip label="Open command palette">
              <button type="button" aria-label="Open command palette" onClick={props.onOpenPalette}>
                {SHORTCUT}
              </button>
            </Tooltip>
          )}
        </div>
        {categories.length > 1 && (
          <div role="group" aria-label="Filter by category" className="vesko-chips">
            <button type="button" aria-pressed={filter === "all"} className={filter === "all" ? "vesko-chip vesko-chip-on" : "vesko-chip"} onClick={() => setFilter("all")}>
              All {members.length}
            </button>
            {categories.map((c) => (
              <button key={c.key} type="button" aria-pressed={filter === c.key} className={filter === c.key ? "vesko-chip vesko-chip-on" : "vesko-chip"} onClick={() => setFilter(c.key)}>
                {c.name} {c.count}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="vesko-crew-scroll">{body}</div>
      {menu && <ContextMenu key={`${menu.label} ${menu.at.x} ${menu.at.y}`} at={menu.at} label={menu.label} actions={menu.actions} onClose={closeMenu} />}
    </>)
  );
}
