// The fake Soulseek daemon of the end-to-end runs: installed where the app installs the real
// one, and driven through its control calls. The runs pass the fake-slskd binary as their
// fifth argument and set FAKE_SLSKD_LOG (the daemon's port is read from it) and XDG_DATA_HOME.
import { chmod, copyFile, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

/** Installs the fake daemon at the pinned version; answers its control call. */
export async function installFakeDaemon(run) {
  const fakeDaemon = process.argv[5];
  const daemonLog = process.env.FAKE_SLSKD_LOG;
  const dataHome = process.env.XDG_DATA_HOME;
  if (!fakeDaemon || !daemonLog || !dataHome) {
    console.error(`${run}: give the fake-slskd binary, and set FAKE_SLSKD_LOG and XDG_DATA_HOME`);
    process.exit(2);
  }
  const bin = join(dataHome, 'Corvane', 'bin');
  await mkdir(bin, { recursive: true });
  await copyFile(fakeDaemon, join(bin, 'slskd'));
  await chmod(join(bin, 'slskd'), 0o755);
  await writeFile(join(bin, '.version'), '0.26.0\n');
  await rm(daemonLog, { force: true });

  async function daemonPort() {
    const lines = (await readFile(daemonLog, 'utf8')).split('\n').filter((l) => l.trim() !== '');
    const listening = lines.map((l) => JSON.parse(l)).filter((e) => e.kind === 'listening');
    if (listening.length === 0) throw new Error('the fake daemon never listened');
    return listening[listening.length - 1].port;
  }

  /** A control call to the fake daemon (no key needed); a string body goes as it is. */
  return async function control(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${await daemonPort()}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
    const reply = await res.text();
    return reply === '' ? null : JSON.parse(reply);
  };
}
