// Debian's chromium, headless, driven by playwright-core, with a new empty
// profile for every run.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// KOVA_CHROMIUM names the browser; otherwise the first one found on PATH.
export function findChromium() {
  if (process.env.KOVA_CHROMIUM) {
    return fs.existsSync(process.env.KOVA_CHROMIUM) ? process.env.KOVA_CHROMIUM : null;
  }
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

export async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch {
    throw new Error('playwright-core is not installed: run "npm ci" in tests/browser');
  }
}

export class Browser {
  static async launch(executablePath) {
    const { chromium } = await loadPlaywright();
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath,
      headless: true,
      viewport: { width: 1360, height: 860 },
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    return new Browser(context, profile);
  }

  constructor(context, profile) {
    this.context = context;
    this.profile = profile;
  }

  async close() {
    await this.context.close();
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}
