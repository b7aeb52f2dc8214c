// Enter in a single-line field of a wizard step moves on, as it submits the sign-in forms.
import type { KeyboardEvent } from "react";

/**
 * A key handler that runs `moveOn` for Enter (without Shift, outside an input-method
 * composition), when `moveOn` is given; other keys pass.
 */
export function enterMovesOn(moveOn: (() => void) | null | undefined) {
  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (!moveOn || event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    moveOn();
  };
}
