import type { Track } from '../../bridge/records';

// Records of the duplicates, folder and health commands, with their snake_case keys.

export interface DuplicateGroup {
  title: string;
  artist: string | null;
  tracks: Track[];
}

export interface FolderNode {
  name: string;
  path: string;
  track_count: number;
  has_children: boolean;
}

export interface LibraryIssue {
  kind: string;
  label: string;
  track_id: number;
  title: string;
  artist: string | null;
  detail: string;
}
