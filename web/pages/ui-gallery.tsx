// Test page: the interface primitives and the mascot in every expression, for screenshots in both
// themes (?theme=dark). ?view=dialog shows a confirm dialog over the page, ?view=auth the sign-in frame.
import { useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import {
  AppLogos,
  AuthFrame,
  BotCharacters,
  BotExpressions,
  BotPalette,
  Button,
  CardGridSkeleton,
  Chip,
  CodeInput,
  ConfirmDialog,
  CrewAvatar,
  Icon,
  IconButton,
  iconNames,
  InitialsTile,
  Kbd,
  ListGroup,
  ListRow,
  ListSkeleton,
  LogoMark,
  Notice,
  OptionCard,
  PasswordField,
  Pill,
  ProgressBar,
  RadioDot,
  RailButton,
  SearchField,
  SectionPage,
  StatusBadge,
  Switch,
  TextArea,
  TextField,
  UnderlineField,
  useMenu,
  BotAvatar,
  formatBotLook,
} from "../src/ui";

const params = new URLSearchParams(location.search);
if (params.get("theme") === "dark") document.documentElement.setAttribute("data-theme", "dark");
const view = params.get("view") ?? "primitives";

function Row({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section style={{ display: "flex", flexDirection: "column", gap: 10 }}>
      <h2 className="vk-section-title">{title}</h2>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 12, alignItems: "center" }}>{children}</div>
    </section>
  );
}

function MenuDemo() {
  const menu = useMenu({ placement: "below" });
  return (
    <>
      <Button variant="outline" ref={(el) => void (menu.triggerRef.current = el)} onClick={menu.toggle} data-testid="menu-trigger">
        Sort by
      </Button>
      {menu.open ? (
        <div role="menu" className="vk-menu" ref={(el) => void (menu.menuRef.current = el)} style={menu.style} onKeyDown={menu.onKeyDown}>
          {["Newest first", "Oldest first", "Name"].map((label, index) => (
            <button key={label} role="menuitemradio" aria-checked={index === 0} className="vk-menu-item" onClick={() => menu.choose(() => undefined)}>
              {label}
            </button>
          ))}
          <button role="menuitem" aria-disabled="true" className="vk-menu-item">
            Size (unavailable)
          </button>
        </div>
      ) : null}
    </>
  );
}

function Primitives() {
  const [code, setCode] = useState("AB12");
  const [on, setOn] = useState(true);
  const [chip, setChip] = useState("all");
  return (
    <SectionPage title="Interface" subtitle="Every primitive in one place." actions={<Button size="compact">New bot</Button>}>
      <Row title="Buttons">
        <Button>Primary</Button>
        <Button variant="secondary">Secondary</Button>
        <Button variant="outline">Outline</Button>
        <Button variant="danger">Delete</Button>
        <Button disabled>Disabled</Button>
        <Button size="sm">Small</Button>
        <Button size="lg">
          <Icon name="plus" size={18} />
          Large with icon
        </Button>
        <IconButton icon="settings" label="Settings" />
        <IconButton icon="close" label="Close" variant="muted" />
        <IconButton icon="send" label="Send" variant="primary" />
        <IconButton icon="search" label="Search" variant="ghost" />
      </Row>
      <Row title="Chips, pills and badges">
        {["all", "sales", "support"].map((id) => (
          <Chip key={id} selected={chip === id} onClick={() => setChip(id)}>
            {id}
          </Chip>
        ))}
        <Chip variant="outline" size="md">
          Outline
        </Chip>
        <Pill strong>Strong</Pill>
        <Pill>Plain</Pill>
        <StatusBadge tone="working">Working</StatusBadge>
        <StatusBadge tone="needs-you" size="md">
          Needs you
        </StatusBadge>
        <StatusBadge tone="stuck">Stuck</StatusBadge>
        <StatusBadge tone="neutral">Done</StatusBadge>
        <Kbd>Ctrl K</Kbd>
        <InitialsTile initials="A" />
        <InitialsTile initials="W" active size="lg" />
        <RadioDot checked />
        <RadioDot checked={false} />
        <Switch checked={on} onChange={setOn} label="Sounds" />
        <Switch checked={false} onChange={() => undefined} label="Off" />
      </Row>
      <Row title="Notices">
        <Notice tone="error">The code is wrong. Check the e-mail and try again.</Notice>
        <Notice>Your trial ends in 3 days.</Notice>
      </Row>
      <Row title="Fields">
        <div style={{ width: 280 }}>
          <TextField label="Workspace name" placeholder="Acme" />
        </div>
        <div style={{ width: 280 }}>
          <PasswordField label="Password" defaultValue="secret" />
        </div>
        <div style={{ width: 240 }}>
          <UnderlineField label="Bot name" placeholder="Ada" />
        </div>
        <div style={{ width: 240 }}>
          <SearchField trailing={<Kbd>⌘K</Kbd>} />
        </div>
        <div style={{ width: 300 }}>
          <TextArea label="Instructions" rows={3} defaultValue="Answer the support inbox." />
        </div>
      </Row>
      <Row title="Code input">
        <CodeInput value={code} onChange={setCode} />
        <CodeInput value="ZX9" onChange={() => undefined} invalid />
      </Row>
      <Row title="Menu, tooltips, progress">
        <MenuDemo />
        <RailButton icon="crew" label="Crew" active />
        <RailButton icon="approvals" label="Approvals" />
        <div style={{ width: 200 }}>
          <ProgressBar value={62} label="Usage" />
        </div>
        <div style={{ position: "fixed", right: 4, bottom: 4 }} data-testid="edge-tooltip">
          <RailButton icon="help" label="Help and keyboard shortcuts" />
        </div>
      </Row>
      <Row title="Cards and lists">
        <OptionCard selected style={{ width: 180 }}>
          <strong>Team</strong>
          <span>Selected</span>
        </OptionCard>
        <OptionCard style={{ width: 180 }}>
          <strong>Personal</strong>
          <span>Not selected</span>
        </OptionCard>
        <OptionCard dashed style={{ width: 180 }}>
          <Icon name="plus" /> New workspace
        </OptionCard>
        <ListGroup style={{ width: 320 }}>
          <ListRow>
            <CrewAvatar color="sales" /> Sales bot
          </ListRow>
          <ListRow>
            <CrewAvatar color="heart" expression="working" /> Heart bot
          </ListRow>
        </ListGroup>
      </Row>
      <Row title="Skeletons">
        <div style={{ width: 320 }}>
          <ListSkeleton rows={3} avatar />
        </div>
        <div style={{ width: 420 }}>
          <CardGridSkeleton cards={2} />
        </div>
      </Row>
      <Row title="Icons">
        {iconNames.map((name) => (
          <span key={name} title={name} style={{ color: "var(--vesko-text-2)" }}>
            <Icon name={name} />
          </span>
        ))}
      </Row>
      <Row title="App logos">
        {Object.entries(AppLogos)
          .slice(0, 20)
          .map(([key, logo]) => (
            <svg key={key} width={24} height={24} viewBox={logo.viewBox} role="img" aria-label={logo.title}>
              {logo.paths.map((path, index) => (
                <path key={index} d={path.d} fill={path.fill} />
              ))}
            </svg>
          ))}
      </Row>
    </SectionPage>
  );
}

function Mascots() {
  return (
    <SectionPage title="Mascot" subtitle="Every character and every expression.">
      <Row title="Logo">
        <LogoMark size={64} />
        <LogoMark size={32} />
      </Row>
      <Row title="Characters">
        {BotCharacters.map((character, index) => (
          <BotAvatar key={character.id} bot={character.id} size={48} still label={character.id} tint={index % 3 === 2 ? BotPalette[index]?.hex : undefined} />
        ))}
      </Row>
      {["chief", "sales", "egg", "ghost"].map((bot) => (
        <Row key={bot} title={`Expressions: ${bot}`}>
          {BotExpressions.map((expression) => (
            <span key={expression} style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 4, width: 88 }}>
              <CrewAvatar color={formatBotLook({ character: bot })} expression={expression} size={48} label={`${bot} ${expression}`} />
              <CrewAvatar color={bot} expression={expression} size={24} />
              <span className="vesko-small" style={{ color: "var(--vesko-text-2)", whiteSpace: "nowrap" }}>
                {expression}
              </span>
            </span>
          ))}
        </Row>
      ))}
    </SectionPage>
  );
}

function Page() {
  const [confirming, setConfirming] = useState(view === "dialog");
  if (view === "auth") {
    return (
      <AuthFrame title="Sign in" subtitle="Enter the code we sent to ada@example.com.">
        <CodeInput value="K7" onChange={() => undefined} />
        <Button size="lg">Continue</Button>
      </AuthFrame>
    );
  }
  return (
    <div style={{ height: "100%", display: "flex", flexDirection: "column" }}>
      {view === "mascot" ? <Mascots /> : <Primitives />}
      {confirming ? (
        <ConfirmDialog
          title="Delete Ada?"
          text="Ada and her chats are removed for everyone in the workspace."
          confirmLabel="Delete"
          busyLabel="Deleting…"
          onConfirm={() => Promise.reject(new Error("x"))}
          describeError={() => "You can't delete a bot while it's working."}
          onClose={() => setConfirming(false)}
        />
      ) : null}
    </div>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
