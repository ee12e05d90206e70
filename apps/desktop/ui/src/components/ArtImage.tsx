import { useEffect, useRef, useState } from 'react';
import { cachedArt, readArt } from '../bridge/art';
import { useAnswer } from './useAnswer';
import './ArtImage.css';

export interface ArtImageProps {
  path: string | null | undefined;
  alt: string;
  className?: string;
}

/** Calls back once the element first comes into view (at once where the observer is missing). */
function useInView(ref: React.RefObject<Element | null>): boolean {
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (seen || !ref.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          setSeen(true);
          observer.disconnect();
        }
      },
      { rootMargin: '200px' },
    );
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [seen, ref]);
  return seen;
}

/**
 * A cover through the artwork cache, loaded once its box comes into view; the logo tile otherwise.
 * Both are backgrounds rather than images: an image element in a cover box made the web view
 * repaint the whole window on every frame, so a grid of covers cost as much as a full repaint
 * each time the player bar's time moved.
 */
export function ArtImage({ path, alt, className }: ArtImageProps) {
  const box = useRef<HTMLDivElement>(null);
  const visible = useInView(box);
  const [shown, setShown] = useState<{ path: string; url: string } | null>(() => {
    const url = path ? cachedArt(path) : null;
    return path && url ? { path, url } : null;
  });

  useAnswer(path && visible ? path : null, () => readArt(path), (url) => setShown(path && url ? { path, url } : null), { onError: () => setShown(null) });

  const url = shown && shown.path === path ? shown.url : null;
  // A background says nothing when its image cannot be decoded: a detached image does, and
  // the logo tile then stands in for it.
  useEffect(() => {
    if (!url || typeof Image === 'undefined') return;
    const probe = new Image();
    probe.onerror = () => setShown((now) => (now?.url === url ? null : now));
    probe.src = url;
    return () => {
      probe.onerror = null;
    };
  }, [url]);

  const classes = className ? `cv-art ${className}` : 'cv-art';
  return (
    <div ref={box} className={classes}>
      {url ? (
        <div className="cv-art-image" role="img" aria-label={alt} style={{ backgroundImage: `url(${JSON.stringify(url)})` }} />
      ) : (
        <div className="cv-art-fallback" role="img" aria-label={alt} />
      )}
    </div>
  );
}
