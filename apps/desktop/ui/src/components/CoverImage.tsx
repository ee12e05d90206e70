import { useState } from 'react';
import logo from '../assets/logo.svg';
import { cachedArt, readArt } from '../bridge/art';
import { useAnswer } from './useAnswer';

export interface CoverImageProps {
  path: string | null | undefined;
  alt: string;
  className?: string;
}

/** An artwork path's image, or the logo tile while loading and when there is none. */
export function CoverImage({ path, alt, className }: CoverImageProps) {
  // Both are held with the path they belong to, so a new path starts from the cache, unbroken.
  const [answer, setAnswer] = useState<{ path: string | null | undefined; url: string | null } | null>(null);
  const [brokenPath, setBrokenPath] = useState<string | null | undefined>(null);
  const image = answer && answer.path === path ? answer.url : (cachedArt(path) ?? null);
  const broken = !!path && brokenPath === path;

  useAnswer(path ?? null, () => readArt(path), (url) => setAnswer({ path, url }), { onError: () => setAnswer({ path, url: null }) });

  const classes = className ? `cv-cover ${className}` : 'cv-cover';
  if (!image || broken) {
    return (
      <div className={`${classes} cv-cover-fallback`} role="img" aria-label={alt}>
        <img src={logo} alt="" draggable={false} />
      </div>
    );
  }
  return <img className={classes} src={image} alt={alt} draggable={false} onError={() => setBrokenPath(path)} />;
}
