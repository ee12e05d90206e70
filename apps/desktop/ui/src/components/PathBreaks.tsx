/**
 * A path that wraps at its separators: each folder or file name, its "/" or "\" after it, is
 * kept whole on a line and breaks inside only when it is wider than the whole line.
 */
export function PathBreaks({ path }: { path: string }) {
  return path.split(/(?<=[/\\])/).map((part, i) => (
    <span key={i} className="cv-path-part">
      {part}
    </span>
  ));
}
