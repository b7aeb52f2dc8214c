import { useEffect, useSyncExternalStore } from "react";
import { installUiSounds, setUiSounds, subscribeUiSounds, uiSoundsOn } from "../lib/sounds/uiSounds";

export {
  playSound,
  playUiSound,
  setUiSounds,
  uiSoundsOn,
  UI_SOUNDS_EVENT,
  UI_SOUNDS_KEY,
  type UiSound,
} from "../lib/sounds/uiSounds";

/** The automatic click and hover sounds of the whole page; mount once at the application root. */
export function useUiSounds(): void {
  useEffect(() => installUiSounds(document), []);
}

/** The sounds switch as state that follows every change, with its setter. */
export function useUiSoundsSwitch(): [boolean, (on: boolean) => void] {
  const on = useSyncExternalStore(subscribeUiSounds, uiSoundsOn, () => true);
  return [on, setUiSounds];
}
