// Busy and done, at 1366x860 and 390x844: a create held behind the group
// lock disables its button at once, shows a spinner and a status line once it
// has taken 300 ms, sends once however often it is pressed, and clears the
// note that the row's last attempt left.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { findChromium } from './browser.mjs';
import { PageSuite } from './host.mjs';
import { signIn, useViewport, VIEWPORTS } from './kit.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Holds the host's group lock (flock(1) on the file under the host's root)
// until released.
class HeldLock {
  static async take(store) {
    const file = path.join(store.root, 'tmp', 'grouplock');
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    if (!fs.existsSync(file)) fs.writeFileSync(file, '', { mode: 0o600 });
    const child = spawn('flock', ['--exclusive', file, '-c', 'echo held; read _'], { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      child.stdout.on('data', (chunk) => { if (String(chunk).includes('held')) resolve(); });
      child.once('exit', (code) => reject(new Error(`flock ended with ${code}`)));
    });
    return new HeldLock(child);
  }

  constructor(child) {
    this.child = child;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
  }

  async release() {
    this.child.stdin.end('\n');
    await this.exited;
  }
}

const chromium = findChromium();
const flock = fs.existsSync('/usr/bin/flock') || fs.existsSync('/bin/flock');
if (!chromium) console.log('KOVA_BROWSER_SKIPPED: no chromium found on PATH or in KOVA_CHROMIUM');

describe('busy and done', { skip: !chromium || !flock }, () => {
  let suite;
  let store;
  let host;
  let page;

  before(async () => {
    suite = await PageSuite.open(chromium, JSON.parse(fs.readFileSync(path.join(here, 'fixture.json'), 'utf8')));
    ({ store, host, page } = suite);
    await signIn(page, host);
  });

  after(async () => {
    await suite?.close();
  });

  for (const viewport of VIEWPORTS) {
    test(`a create behind the group lock at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      const name = page.locator('.create-name').first();
      const create = page.locator('#create-submit');
      const note = page.locator('.create-row .row-note').first();

      await name.fill('finance');
      await create.click();
      await note.filter({ hasText: 'That group name is already in use.' }).waitFor();

      const made = `held-${viewport.name}`;
      await name.fill(made);
      const lock = await HeldLock.take(store);
      try {
        await create.click();
        assert.ok(await create.isDisabled(), 'the button is disabled at once');
        assert.equal(await note.textContent(), '', 'the last attempt\'s note is gone');
        assert.equal(await page.locator('#create-outcome li').count(), 0, 'the last outcome is gone');
        await page.locator('#create-submit.is-busy').waitFor();
        await page.locator('#busy-status', { hasText: 'Working…' }).waitFor();
        // Pressing again, by Enter in the field or a click, sends nothing more.
        await name.press('Enter');
        await create.dispatchEvent('click');
        await page.waitForTimeout(400);
        assert.ok(await create.isDisabled());
      } finally {
        await lock.release();
      }
      await page.locator('#create-outcome li.ok', { hasText: made }).waitFor();
      await page.locator('#create-submit:not(.is-busy):enabled').waitFor();
      assert.equal(await page.locator('#busy-status').textContent(), '');
      assert.equal(await page.locator('#create-outcome li').count(), 1);

      const events = await host.call('KOVA.Host.Events', 'list', { substr: made });
      assert.deepEqual(events.data.events.map((e) => e.event), ['group created'], 'sent once');
    });

    test(`outcome lines end with the view they belong to at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.locator('.create-name').first().fill('finance');
      await page.locator('#create-submit').click();
      await page.locator('#create-outcome li.error').waitFor();
      await page.getByRole('tab', { name: 'Administrators' }).click();
      await page.getByRole('tab', { name: 'Groups' }).click();
      assert.ok(await page.locator('#create-outcome').isHidden(), 'the old outcome is gone');
      assert.equal(await page.locator('.create-row .row-note').first().textContent(), '');
      assert.equal(await page.locator('#create-outcome').getAttribute('aria-live'), 'polite');
      await page.locator('.create-name').first().fill('');
    });
  }
});
