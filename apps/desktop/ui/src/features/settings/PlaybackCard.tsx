import { usePlayerSelect } from '../../stores/player';
import { Card, Hint, Row } from './parts';

export function PlaybackCard() {
  const volume = usePlayerSelect((p) => p.volume);
  const setVolume = usePlayerSelect((p) => p.setVolume);
  const percent = Math.round(volume * 100);
  return (
    <Card title="Playback">
      <Row label="Volume">
        <input
          type="range"
          className="cv-range cv-grow"
          min={0}
          max={100}
          step={1}
          aria-label="Default volume"
          value={percent}
          onChange={(e) => void setVolume(Number(e.target.value) / 100)}
        />
        <span className="cv-value">{percent}%</span>
      </Row>
      <Hint>The player bar volume also updates here, and vice versa.</Hint>
    </Card>
  );
}
