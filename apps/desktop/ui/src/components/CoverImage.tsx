import { useEffect, useState } from 'react';
import { cachedArt, readArt } from '../bridge/art';
import logo from '../assets/logo.svg';

export interface CoverImageProps {
  path: string | null | undefined;
  alt: string;
  className?: string;
}

/** An artwork path's image, or the logo tile while loading and when there is none. */
export function CoverImage({ path, alt, className }: CoverImageProps) {
  const [image, setImage] = useState<string | null>(() => cachedArt(path) ?? null);
  const [broken, setBroken] = useState(false);

  useEffect(() => {
    let live = true;
    setBroken(false);
    setImage(cachedArt(path) ?? null);
    readArt(path).then(
      (url) => live && setImage(url),
      () => live && setImage(null),
    );
    return () => {
      live = false;
    };
  }, [path]);

  const classes = className ? `cv-cover ${className}` : 'cv-cover';
  if (!image || broken) {
    return (
      <div className={`${classes} cv-cover-fallback`} role="img" aria-label={alt}>
        <img src={logo} alt="" draggable={false} />
      </div>
    );
  }
  return <img className={classes} src={image} alt={alt} draggable={false} onError={() => setBroken(true)} />;
}
