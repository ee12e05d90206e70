import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';

describe('App', () => {
  it('starts on the boot screen', () => {
    render(<App />);
    const boot = screen.getByRole('status');
    expect(boot.textContent).toBe('Loading\u2026');
    expect(boot.className).toBe('cv-boot');
  });
});
