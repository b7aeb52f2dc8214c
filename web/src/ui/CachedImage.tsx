// An <img> of an outside address through the page's image cache: fetched once and shown from
// the kept copy afterwards. Nothing is drawn until the copy is there.
import type { ImgHTMLAttributes } from "react";
import { useCachedImage } from "../lib/files/imageCache.js";

export function CachedImage({ src, alt = "", ...rest }: Omit<ImgHTMLAttributes<HTMLImageElement>, "src"> & { src: string }) {
  const shown = useCachedImage(src);
  return shown ? <img src={shown} alt={alt} {...rest} /> : null;
}
