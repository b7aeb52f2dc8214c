// Test page: the look picker, then the hiring screen it leads to. `?name=` fills the name,
// `?grand=1` ends in the warp finale, `?theme=light` drops the dark theme. The page counts the
// times the chat was opened in `data-opened` on the root.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import "../src/ui/theme/index.css";
import { HiringScreen, LookPicker } from "../src/screens/hiring/index.js";
import { BotPalette } from "../src/ui/mascot/characters.js";
import { Button } from "../src/ui/primitives/index.js";

const params = new URLSearchParams(location.search);
if (params.get("theme") === "light") document.documentElement.removeAttribute("data-theme");

function Page() {
  const [character, setCharacter] = useState("chief");
  const [colour, setColour] = useState<string | undefined>(undefined);
  const [name, setName] = useState(params.get("name") ?? "");
  const [hiring, setHiring] = useState(false);
  const [opened, setOpened] = useState(0);
  if (opened > 0) return <p data-opened={opened}>Chat opened</p>;
  if (hiring) {
    return (
      <HiringScreen
        name={name.trim() || "New bot"}
        character={character}
        tint={BotPalette.find((entry) => entry.id === colour)?.hex}
        grandEntry={params.get("grand") === "1"}
        onOpen={() => setOpened((n) => n + 1)}
      />
    );
  }
  return (
    <div style={{ height: "100vh", overflowY: "auto", padding: "32px 16px", boxSizing: "border-box", background: "var(--vesko-bg)", color: "var(--vesko-text)" }}>
      <LookPicker character={character} colour={colour} name={name} onCharacterChange={setCharacter} onColourChange={setColour} onNameChange={setName} />
      <div style={{ display: "flex", justifyContent: "center", marginTop: 24 }}>
        <Button onClick={() => setHiring(true)}>Hire</Button>
      </div>
    </div>
  );
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<Page />);
