// The audit view at 1366x860 and 390x844: a create, a rename and a member
// change made on the page show newest first with the caller, what happened
// in words and the names; the name filter and the paging of a longer log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { findChromium } from './browser.mjs';
import { PageSuite } from './host.mjs';
import { assertNoPageOverflow, exact, signIn, useViewport, VIEWPORTS } from './kit.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const OLD_EVENTS = 60;  // older than anything the page does: three pages of 25


const chromium = findChromium();
if (!chromium) console.log('KOVA_BROWSER_SKIPPED: no chromium found on PATH or in KOVA_CHROMIUM');

describe('audit view', { skip: !chromium }, () => {
  let suite;
  let store;
  let host;
  let page;

  before(async () => {
    const fixture = JSON.parse(fs.readFileSync(path.join(here, 'fixture.json'), 'utf8'));
    fixture.events = Array.from({ length: OLD_EVENTS }, (_, i) => ({
      event: 293602817, texts: [`old-${String(i).padStart(2, '0')}`, '', '', ''],
    }));
    suite = await PageSuite.open(chromium, fixture);
    ({ store, host, page } = suite);
    await signIn(page, host);
  });

  after(async () => {
    await suite?.close();
  });

  const rows = () => page.locator('#audit-body tr').evaluateAll((trs) => trs.map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  const showAudit = async () => {
    await page.getByRole('tab', { name: 'Audit' }).click();
    await page.locator('#audit-body tr').first().waitFor();
  };

  for (const viewport of VIEWPORTS) {
    test(`a create, a rename and a member change, newest first with the caller, at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.getByRole('tab', { name: 'Groups' }).click();
      const made = `audit-${viewport.name}`;
      const renamed = `${made}-crew`;
      await page.locator('.create-name').first().fill(made);
      await page.getByRole('button', { name: 'Create' }).click();
      await page.locator('#create-outcome li.ok', { hasText: made }).waitFor();
      await page.locator('#groups-body button.group-name', { hasText: exact(made) }).click();
      await page.locator('#edit-name').fill(renamed);
      await page.getByRole('button', { name: 'Save' }).click();
      await page.locator('#edit-message', { hasText: 'Saved.' }).waitFor();
      await page.locator('#members-add-names').fill('alice');
      await page.locator('#members-add-form').getByRole('button', { name: 'Add' }).click();
      await page.locator('#members-outcome li.ok', { hasText: 'alice' }).waitFor();

      // A bare token in the host's token file is named "admin".
      const caller = 'admin';
      await showAudit();
      const [added, renamedRow, created] = (await rows()).slice(0, 3);
      for (const row of [added, renamedRow, created]) {
        assert.match(row[0], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC$/);
      }
      assert.deepEqual(added.slice(1), [caller, 'member added', `${renamed} · alice`]);
      assert.deepEqual(renamedRow.slice(1), [caller, 'group renamed', `${made} · ${renamed}`]);
      assert.deepEqual(created.slice(1), [caller, 'group created', made]);
      await assertNoPageOverflow(page, `audit at ${viewport.name}`);
    });
  }

  test('the filter keeps the events that name a group or user', async () => {
    await showAudit();
    await page.getByLabel('Group or user name').fill('AUDIT-DESKTOP-C');
    await page.getByRole('button', { name: 'Filter' }).click();
    await page.locator('#audit-total', { hasText: /^2 events$/ }).waitFor();
    assert.deepEqual((await rows()).map((r) => r[2]), ['member added', 'group renamed']);
    assert.match(page.url(), /aq=AUDIT-DESKTOP-C/);

    await page.getByLabel('Group or user name').fill('nobody-at-all');
    await page.getByRole('button', { name: 'Filter' }).click();
    await page.locator('#audit-body td.empty', { hasText: 'No event names this group or user.' }).waitFor();
    await page.getByLabel('Group or user name').fill('');
    await page.getByRole('button', { name: 'Filter' }).click();
    await page.locator('#audit-total', { hasText: `${OLD_EVENTS + 6} events` }).waitFor();
  });

  test('a longer log is paged, and the page survives a reload', async () => {
    await showAudit();
    const summary = page.locator('#audit-pager .pager-summary');
    await page.locator('#audit-pager').getByRole('button', { name: 'Last' }).click();
    await summary.filter({ hasText: `Showing 51–${OLD_EVENTS + 6} of ${OLD_EVENTS + 6}` }).waitFor();
    assert.deepEqual((await rows()).at(-1), ['—', '—', 'group created', 'old-00'],
      'the oldest event is last, from before times and callers were kept');
    await page.reload();
    await summary.filter({ hasText: `Showing 51–${OLD_EVENTS + 6}` }).waitFor();
    await page.locator('#audit-pager').getByRole('button', { name: 'First' }).click();
    await summary.filter({ hasText: 'Showing 1–25' }).waitFor();
  });

  test('the audit view, for the README', async () => {
    await useViewport(page, VIEWPORTS[0]);
    await showAudit();
    const dir = process.env.KOVA_SCREENSHOT_DIR || process.env.KOVA_BUILD_DIR || store.dir;
    // The changes made above, each with its time and caller.
    await page.getByLabel('Group or user name').fill('audit-');
    await page.getByRole('button', { name: 'Filter' }).click();
    await page.locator('#audit-total', { hasText: /^6 events$/ }).waitFor();
    await page.mouse.move(0, 0);
    await page.screenshot({ path: path.join(dir, 'audit-view.png') });
    await useViewport(page, VIEWPORTS[1]);
    await assertNoPageOverflow(page, 'filtered audit at phone');
    const lines = await page.locator('#audit-body td.when').first().evaluate((td) => {
      const range = document.createRange();
      range.selectNodeContents(td);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.ok(lines <= 2, `the time takes ${lines} lines`);
    await page.screenshot({ path: path.join(dir, 'audit-phone.png') });
  });
});
