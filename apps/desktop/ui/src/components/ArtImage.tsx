import { useEffect, useRef, useState } from 'react';
import { cachedArt, readArt } from '../bridge/art';
import logo from '../assets/logo.svg';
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

/** A cover through the artwork cache, loaded once its box comes into view; the logo tile otherwise. */
export function ArtImage({ path, alt, className }: ArtImageProps) {
  const box = useRef<HTMLDivElement>(null);
  const visible = useInView(box);
  const [shown, setShown] = useState<{ path: string; url: string } | null>(() => {
    const url = path ? cachedArt(path) : null;
    return path && url ? { path, url } : null;
  });

  useAnswer(path && visible ? path : null, () => readArt(path), (url) => setShown(path && url ? { path, url } : null), { onError: () => setShown(null) });

  const url = shown && shown.path === path ? shown.url : null;
  const classes = className ? `cv-art ${className}` : 'cv-art';
  return (
    <div ref={box} className={classes}>
      {url ? (
        <img src={url} alt={alt} draggable={false} onError={() => setShown(null)} />
      ) : (
        <div className="cv-art-fallback" role="img" aria-label={alt}>
          <img src={logo} alt="" draggable={false} />
        </div>
      )}
    </div>
  );
}
