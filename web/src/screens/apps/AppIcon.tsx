// An app's picture: its own image, else its brand mark, else its short icon text, else a
// company glyph.
import { useState } from "react";
import { useCachedImage } from "../../lib/files/imageCache.js";
import { Icon } from "../../ui/Icon.js";
import { findAppLogo } from "../../ui/logos.js";

export interface AppIconProps {
  name: string;
  icon?: string | null;
  iconUrl?: string | null;
  active?: boolean;
  size?: "sm" | "md";
}

export function AppIcon({ name, icon, iconUrl, active = false, size = "md" }: AppIconProps) {
  // The address that failed to load; a new address is tried again.
  const [failed, setFailed] = useState<string | null>(null);
  // The image comes from the page's image cache, so it is fetched once however often it shows;
  // until it is there the brand mark, the icon text or the glyph stands in.
  const src = useCachedImage(iconUrl && failed !== iconUrl ? iconUrl : null);
  const box = `vesko-app-icon vesko-app-icon-${size}`;
  if (iconUrl && src && failed !== iconUrl) {
    return (
      <span className={box} aria-hidden="true">
        <img src={src} alt="" onError={() => setFailed(iconUrl)} />
      </span>
    );
  }
  const logo = findAppLogo(name);
  if (logo) {
    return (
      <span className={`${box} vesko-app-icon-logo`} aria-hidden="true">
        <svg viewBox={logo.viewBox} width="60%" height="60%" focusable="false">
          {logo.paths.map((path, index) => (
            <path key={index} d={path.d} fill={path.fill} />
          ))}
        </svg>
      </span>
    );
  }
  const text = (icon ?? "").trim();
  const codePoints = [...text].length;
  if (codePoints > 0 && codePoints <= 2) {
    return (
      <span className={`${box} vesko-app-icon-text`} aria-hidden="true">
        {text}
      </span>
    );
  }
  return (
    <span className={`${box} ${active ? "vesko-app-icon-active" : ""}`} aria-hidden="true">
      <Icon name="company" size={size === "sm" ? 16 : 18} />
    </span>
  );
}
