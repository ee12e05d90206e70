// Labels for remote files: the base name, told apart by one parent folder where needed.

const components = (filename: string) => filename.split(/[\\/]/).filter((c) => c !== '');

export function baseName(filename: string): string {
  const parts = components(filename);
  return parts[parts.length - 1] ?? filename;
}

/** One label per item, in the items' order. */
export function shortNames(items: readonly { filename: string }[]): string[] {
  const bases = items.map((item) => baseName(item.filename));
  const groups = new Map<string, number[]>();
  bases.forEach((base, i) => groups.set(base, [...(groups.get(base) ?? []), i]));
  const labels = [...bases];
  for (const [base, members] of groups) {
    if (members.length < 2) continue;
    const parts = members.map((i) => components(items[i].filename));
    const shortest = Math.min(...parts.map((p) => p.length));
    // From the second component from the end upwards: the first place where they differ.
    for (let fromEnd = 2; fromEnd <= shortest; fromEnd++) {
      const at = parts.map((p) => p[p.length - fromEnd]);
      if (at.every((c) => c === at[0])) continue;
      members.forEach((i, k) => (labels[i] = `${base} · ${at[k]}`));
      break;
    }
  }
  return labels;
}
