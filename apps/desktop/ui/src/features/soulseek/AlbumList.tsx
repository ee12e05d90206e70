import { memo } from 'react';
import { formatCount, formatDuration, formatSize } from '../../components/format';
import { fileNameOf } from './names';
import { PeerButtons, UserName } from './parts';
import { qualityLine, type FullAlbum } from './results';
import { bitrateText, InLibrary, useResultActions, type RowMarks } from './searchParts';
import { Windowed } from '../../components/Windowed';

const CARD_HEIGHT = 76;

function AlbumPanel({ album, marks, onClose }: { album: FullAlbum; marks: RowMarks; onClose: () => void }) {
  const actions = useResultActions();
  return (
    <section className="cv-slsk-panel" aria-label={`${album.title} contents`}>
      <div className="cv-slsk-panel-head">
        <h3 className="cv-slsk-panel-title cv-ellipsis">
          {album.title} — {album.artist ?? 'Unknown artist'}
        </h3>
        <button type="button" className="cv-btn cv-btn-small cv-btn-primary" onClick={() => actions.downloadFrom(album.username, album.files)}>
          Download album ({album.files.length})
        </button>
        <button type="button" className="cv-btn cv-btn-small" onClick={() => actions.download(album.best)}>
          Best only
        </button>
        <button type="button" className="cv-icon-btn" aria-label="Close contents" onClick={onClose}>
          ×
        </button>
      </div>
      <table className="cv-slsk-panel-table">
        <tbody>
          {album.files.map((f) => (
            <tr key={f.key}>
              <td title={f.filename}>
                <span className="cv-slsk-file">
                  <span className="cv-ellipsis">{fileNameOf(f.filename)}</span>
                  {marks.inLibrary.has(f.key) && <InLibrary />}
                </span>
              </td>
              <td className="cv-slsk-num">{formatSize(f.size)}</td>
              <td className="cv-slsk-num">{bitrateText(f.bitrate)}</td>
              <td className="cv-slsk-num">{f.length != null ? formatDuration(f.length) : '—'}</td>
              <td className="cv-slsk-panel-action">
                <button type="button" className="cv-btn cv-btn-small" aria-label={`Download ${fileNameOf(f.filename)}`} onClick={() => actions.download(f)}>
                  Download
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export const AlbumList = memo(function AlbumList({
  albums,
  openKey,
  marks,
  shown,
  onOpen,
}: {
  albums: readonly FullAlbum[];
  openKey: string | null;
  marks: RowMarks;
  shown: boolean;
  onOpen: (key: string | null) => void;
}) {
  const actions = useResultActions();
  if (albums.length === 0) {
    return <p className="cv-slsk-none">No full albums in these results — try a broader search or switch to Releases view.</p>;
  }
  const opened = albums.find((a) => a.key === openKey);
  return (
    <>
      {opened && <AlbumPanel album={opened} marks={marks} onClose={() => onOpen(null)} />}
      <Windowed
        className="cv-slsk-rows"
        count={albums.length}
        rowHeight={CARD_HEIGHT}
        shown={shown}
        label="Full albums"
        row={(i, style) => {
          const album = albums[i];
          const line = qualityLine(album.files.length, 'track', album.best, album.totalSize) + (album.best.has_free_slot ? '' : ' · no free slot');
          return (
            <div key={album.key} role="row" className="cv-slsk-card-row" style={style}>
              <div className={`cv-slsk-card${album.key === openKey ? ' cv-slsk-card--open' : ''}`}>
                <div className="cv-slsk-card-text">
                  <span className="cv-slsk-card-title cv-ellipsis" title={album.title}>
                    {album.title}
                  </span>
                  <span className="cv-slsk-muted cv-slsk-card-by">
                    <span className="cv-ellipsis">{album.artist ?? 'Unknown artist'}</span> · <UserName name={album.username} />
                  </span>
                  <span className="cv-slsk-muted">{line}</span>
                </div>
                <div className="cv-slsk-actions">
                  <button type="button" className="cv-btn cv-btn-small cv-btn-primary" title={`${formatCount(album.files.length, 'file')} from ${album.username}`} onClick={() => actions.downloadFrom(album.username, album.files)}>
                    Download album
                  </button>
                  <button type="button" className="cv-btn cv-btn-small" aria-expanded={album.key === openKey} onClick={() => onOpen(album.key === openKey ? null : album.key)}>
                    Contents
                  </button>
                  <PeerButtons username={album.username} watch={{ title: album.title, artist: album.artist }} />
                </div>
              </div>
            </div>
          );
        }}
      />
    </>
  );
});
