// The administration page in headless Chromium against the real host and
// module over a temporary store: sign-in, the group life cycle, members, the
// refusal to lose the last valid administrator, and hostile store text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { findChromium } from './browser.mjs';
import { PageSuite } from './host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const HOSTILE = '<img src=x onerror=alert(1)>';
const chromium = findChromium();
if (!chromium) {
  // ctest reads this line as "skipped" (SKIP_REGULAR_EXPRESSION).
  console.log('KOVA_BROWSER_SKIPPED: no chromium found on PATH or in KOVA_CHROMIUM');
}

describe('administration page', { skip: !chromium }, () => {
  let suite;
  let store;
  let host;
  let page;
  const dialogs = [];
  const pageErrors = [];

  before(async () => {
    suite = await PageSuite.open(chromium, JSON.parse(fs.readFileSync(path.join(here, 'fixture.json'), 'utf8')));
    ({ store, host, page } = suite);
    // Any alert means store text ran as script; dismiss it and remember.
    page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
    page.on('pageerror', (error) => pageErrors.push(String(error)));
  });

  after(async () => {
    await suite?.close();
  });

  const groupRow = (name) => page.locator('#groups-body tr').filter({
    has: page.locator('button.group-name', { hasText: new RegExp(`^${exact(name)}$`) }),
  });
  const memberRow = (name) => page.locator('#members-body tr').filter({
    has: page.locator('.user-name', { hasText: new RegExp(`^${exact(name)}$`) }),
  });
  const dialog = () => page.locator('#confirm');

  test('the page is served with its security headers', async () => {
    const answer = await page.goto(`${host.url}/`);
    assert.equal(answer.status(), 200);
    const headers = answer.headers();
    assert.match(headers['content-type'], /^text\/html/);
    assert.match(headers['content-security-policy'], /default-src 'self'/);
    assert.match(headers['content-security-policy'], /frame-ancestors 'none'/);
    assert.equal(headers['x-content-type-options'], 'nosniff');
  });

  test('a refused token keeps what was typed; the right one signs in', async () => {
    await page.locator('#login-token').fill('not-the-token');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('#login-message', { hasText: 'This token was refused.' }).waitFor();
    assert.equal(await page.locator('#login-token').inputValue(), 'not-the-token');

    await page.locator('#login-token').fill(host.token);
    await page.getByRole('button', { name: 'Sign in' }).click();
    await groupRow('engineering').waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('kova.token')), host.token);
    assert.ok(!page.url().includes(host.token), 'the token never goes into the URL');
    await page.locator('#groups-total', { hasText: '6 groups' }).waitFor();
  });

  test('create two groups at once: one is made, the refused one keeps its text', async () => {
    await page.locator('.create-name').first().fill('qa-team');
    await page.locator('.create-description').first().fill('Quality assurance');
    await page.getByRole('button', { name: 'Another group' }).click();
    await page.locator('.create-name').nth(1).fill('finance');
    await page.locator('.create-description').nth(1).fill('A second finance');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.locator('#create-outcome li.ok', { hasText: 'qa-team' }).waitFor();
    await page.locator('#create-outcome li.error', { hasText: 'That group name is already in use.' }).waitFor();
    await groupRow('qa-team').waitFor();
    // Only the refused row is left, with what was typed in it.
    assert.equal(await page.locator('.create-row').count(), 1);
    assert.equal(await page.locator('.create-name').inputValue(), 'finance');
    assert.equal(await page.locator('.create-description').inputValue(), 'A second finance');
    await page.locator('.create-name').fill('');
    await page.locator('.create-description').fill('');
  });

  test('rename a group', async () => {

    await groupRow('qa-team').locator('button.group-name').click();
    await page.locator('#details-title', { hasText: 'qa-team' }).waitFor();
    await page.locator('#edit-name').fill('qa-crew');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('#edit-message', { hasText: 'Saved.' }).waitFor();
    await groupRow('qa-crew').waitFor();
    await groupRow('qa-team').waitFor({ state: 'detached' });
    const stored = await host.call('KOVA.Core.Group', 'get', { name: 'qa-crew' });
    assert.equal(stored.data.groups[0].description, 'Quality assurance');
  });

  test('a refused rename shows its sentence and keeps the typed name', async () => {
    await page.locator('#edit-name').fill('finance');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('#edit-message', { hasText: 'That group name is already in use.' }).waitFor();
    assert.equal(await page.locator('#edit-name').inputValue(), 'finance');
    await page.locator('#edit-name').fill('qa-crew');
  });

  test('add two members, then remove one', async () => {
    await page.locator('#members-add-names').fill('alice, bob');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await memberRow('alice').waitFor();
    await memberRow('bob').waitFor();
    assert.equal(await page.locator('#members-outcome li.ok').count(), 2);
    assert.equal(await page.locator('#members-add-names').inputValue(), '');

    await memberRow('bob').locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Remove selected (1)' }).click();
    await dialog().locator('#confirm-question', { hasText: 'Remove "bob" from the group "qa-crew"?' }).waitFor();
    await dialog().getByRole('button', { name: 'Remove' }).click();
    await memberRow('bob').waitFor({ state: 'detached' });
    await memberRow('alice').waitFor();
    const members = await host.call('KOVA.Core.Group.Member', 'list', { group: 'qa-crew' });
    assert.deepEqual(members.data.users.map((u) => u.name), ['alice']);
  });

  test('delete the group', async () => {
    await groupRow('qa-crew').locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Delete selected (1)' }).click();
    await dialog().locator('#confirm-question', { hasText: 'Delete the group "qa-crew"?' }).waitFor();
    assert.deepEqual(await dialog().locator('#confirm-names li').allTextContents(), ['qa-crew']);
    await dialog().getByRole('button', { name: 'Delete', exact: true }).click();
    await page.locator('#groups-outcome li.ok', { hasText: 'qa-crew' }).waitFor();
    await groupRow('qa-crew').waitFor({ state: 'detached' });
    assert.ok(await page.locator('#details-card').isHidden(), 'the deleted group\'s panel closes');
  });

  test('the built-in groups offer no delete and no rename', async () => {
    for (const name of ['administrators', 'everyone', 'users']) {
      assert.equal(await groupRow(name).locator('input[type=checkbox]').count(), 0, name);
    }
    assert.equal(await groupRow('engineering').locator('input[type=checkbox]').count(), 1);
    await groupRow('everyone').locator('button.group-name').click();
    await page.locator('#details-title', { hasText: 'everyone' }).waitFor();
    await page.locator('#edit-title', { hasText: /^Describe$/ }).waitFor();
    assert.ok(await page.locator('#edit-name').isHidden(), 'no rename field for a built-in group');
    assert.ok(await page.locator('#edit-description').isVisible());
  });

  test('removing the last valid administrator is refused with its sentence', async () => {
    await groupRow('administrators').locator('button.group-name').click();
    await memberRow('carol').waitFor();
    assert.ok(await page.locator('#edit-name').isHidden());
    await memberRow('carol').locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Remove selected (1)' }).click();
    await dialog().getByRole('button', { name: 'Remove' }).click();
    await page.locator('#members-outcome li.error',
      { hasText: 'This would leave no valid local administrator.' }).waitFor();
    await memberRow('carol').waitFor();
    const admins = await host.call('KOVA.Core.Group.ValidLocalAdmin', 'list');
    assert.deepEqual(admins.data.users, [{ name: 'carol' }]);
  });

  test('the administrators view lists valid administrators and edits the extra ones', async () => {
    await page.locator('.tab[data-view=admins]').click();
    await page.locator('#local-admins-list li', { hasText: 'carol' }).waitFor();
    assert.deepEqual(await page.locator('#local-admins-list li').allTextContents(), ['carol']);

    const entry = (name) => page.locator('#extra-admins-rows tr').filter({
      has: page.locator('td:nth-child(2)', { hasText: new RegExp(`^${exact(name)}$`) }),
    });
    await entry('CORP\\staff').waitFor();
    await page.locator('#extra-admins-name').fill('CORP\\erin');
    await page.locator('#extra-admins-add').getByRole('button', { name: 'Add' }).click();
    // Listed by the account name, not the person's full name "Erin Walsh".
    await entry('CORP\\erin').waitFor();
    await page.locator('#extra-admins-outcome li.ok', { hasText: 'Is an extra administrator.' }).waitFor();
    await entry('CORP\\erin').locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Remove selected (1)' }).click();
    await entry('CORP\\erin').waitFor({ state: 'detached' });
    await page.locator('#extra-admins-outcome li.ok',
      { hasText: 'Is no longer an extra administrator.' }).waitFor();
    const stored = await host.call('KOVA.Core.Group.ExtraAdmin', 'get', { category: 'domain' });
    assert.deepEqual(stored.data.list, [{ name: 'CORP\\staff', type: 'group' }]);
    await page.locator('.tab[data-view=groups]').click();
  });

  test('hostile text from the store shows as text and runs nothing', async () => {
    const description = groupRow('web').locator('td').nth(3);
    assert.equal(await description.textContent(), HOSTILE);

    await page.locator('#groups-source').selectOption('domain');
    const hostileName = `CORP\\${HOSTILE}`;
    await groupRow(hostileName).waitFor();
    await groupRow(hostileName).locator('button.group-name').click();
    await page.locator('#details-title').filter({ hasText: HOSTILE }).waitFor();
    assert.equal(await page.locator('#details-title').textContent(), hostileName);

    assert.equal(await page.locator('img').count(), 0, 'no element was made from store text');
    assert.deepEqual(dialogs, []);
    assert.deepEqual(pageErrors, []);
  });

  test('the groups view, for the README', async () => {
    await page.locator('#groups-source').selectOption('local');
    await groupRow('engineering').waitFor();
    await groupRow('engineering').locator('button.group-name').click();
    await memberRow('alice').waitFor();
    const file = process.env.KOVA_SCREENSHOT
      || path.join(process.env.KOVA_BUILD_DIR || store.dir, 'groups-view.png');
    await page.screenshot({ path: file, fullPage: true });
    assert.ok(fs.statSync(file).size > 0);
  });
});

function exact(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
