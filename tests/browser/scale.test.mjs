// The page over 10,000 groups and 2,002 users, at 1366x860 and 390x844:
// the last page and a typed page number, the page sizes, select all on this
// page, member paging with disabled accounts marked, and the URL keeping the
// search, the page and the open group through a reload and back and forward.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { findChromium } from './browser.mjs';
import { PageSuite } from './host.mjs';
import { assertNoPageOverflow, exact, signIn, useViewport, VIEWPORTS } from './kit.mjs';

const GROUPS = 10000;
const USERS = 2002;

// Seeded by import, not by clicking: grp-00000 ... fill up to GROUPS.
function fixture() {
  const users = [{ name: 'admin', uid: 0, enabled: false }, { name: 'guest', uid: 65534, enabled: false }];
  for (let i = 0; users.length < USERS; ++i) users.push({ name: `user-${String(i).padStart(4, '0')}`, uid: 2000 + i });
  const groups = [
    { name: 'administrators', gid: 0, members: ['admin', 'user-0000'] },
    { name: 'everyone', gid: 100, members: [] },
    { name: 'users', gid: 101, members: [] },
  ];
  for (let i = 0; groups.length < GROUPS; ++i) {
    groups.push({ name: `grp-${String(i).padStart(5, '0')}`, gid: 1000 + i, description: `Group ${i}`, members: [] });
  }
  return { config: { maxgroups: String(2 * GROUPS) }, users, groups };
}

const chromium = findChromium();
if (!chromium) console.log('KOVA_BROWSER_SKIPPED: no chromium found on PATH or in KOVA_CHROMIUM');

describe('10,000 groups', { skip: !chromium }, () => {
  let suite;
  let store;
  let host;
  let page;

  before(async () => {
    suite = await PageSuite.open(chromium, fixture());
    ({ store, host, page } = suite);
  });

  after(async () => {
    await suite?.close();
  });

  const pager = (id) => page.locator(`#${id}`);
  const summary = (id, text) => pager(id).locator('.pager-summary', { hasText: text }).waitFor();
  const groupLink = (name) => page.locator('#groups-body button.group-name', { hasText: exact(name) });

  for (const viewport of VIEWPORTS) {
    test(`last page, page number and page sizes at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await signIn(page, host);
      await page.locator('#groups-total', { hasText: '10,000 groups' }).waitFor();
      const groups = pager('groups-pager');
      await groups.getByRole('button', { name: 'Last' }).click();
      await summary('groups-pager', 'Showing 9,976–10,000 of 10,000');
      assert.equal(await groups.getByLabel('Page number of groups').inputValue(), '400');
      assert.ok(await groups.getByRole('button', { name: 'Next' }).isDisabled());
      assert.ok(await groups.getByRole('button', { name: 'Last' }).isDisabled());
      await groupLink('grp-09996').waitFor();

      await groups.getByLabel('Page number of groups').fill('200');
      await groups.getByLabel('Page number of groups').press('Enter');
      await summary('groups-pager', 'Showing 4,976–5,000 of 10,000');
      await groupLink('grp-04980').waitFor();
      await groups.getByRole('button', { name: 'Previous' }).click();
      await summary('groups-pager', 'Showing 4,951–4,975 of 10,000');

      await groups.getByLabel('Groups per page').selectOption('100');
      await summary('groups-pager', 'Showing 1–100 of 10,000');
      await groups.getByText('of 100', { exact: true }).waitFor();
      await groups.getByRole('button', { name: 'Last' }).click();
      await summary('groups-pager', 'Showing 9,901–10,000 of 10,000');
      assert.equal(await page.locator('#groups-body tr').count(), 100);
      await groups.getByRole('button', { name: 'First' }).click();
      await summary('groups-pager', 'Showing 1–100 of 10,000');
      await assertNoPageOverflow(page, `100 groups at ${viewport.name}`);
    });

    test(`select all takes this page only at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      const all = page.locator('#groups-head').getByRole('checkbox', { name: 'Select all' });
      // The page's 100 rows hold "administrators" and "everyone", which
      // cannot be deleted and have no box.
      await all.check();
      await page.getByRole('button', { name: 'Delete selected (98)' }).waitFor();
      assert.equal(await page.locator('#groups-body input[type=checkbox]:checked').count(), 98);
      await page.locator('#groups-body tr[data-name=grp-00000] input[type=checkbox]').uncheck();
      await page.getByRole('button', { name: 'Delete selected (97)' }).waitFor();
      assert.equal(await all.evaluate((box) => box.indeterminate), true);
      await all.check();
      await all.uncheck();
      await page.getByRole('button', { name: 'Delete selected', exact: true }).waitFor();
      await pager('groups-pager').getByLabel('Groups per page').selectOption('25');
      await summary('groups-pager', 'Showing 1–25 of 10,000');
    });

    test(`members of 2,002 users are paged and disabled accounts marked at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.locator('#groups-search').fill('users');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      await groupLink('users').click();
      const members = pager('members-pager');
      await summary('members-pager', 'Showing 1–10 of 2,002');
      const guest = page.locator('#members-body tr[data-name=guest]');
      assert.equal(await guest.locator('.badge').textContent(), 'disabled');
      assert.equal(await page.locator('#members-body tr[data-name=user-0000] .badge').count(), 0);
      await members.getByLabel('Users per page').selectOption('100');
      await summary('members-pager', 'Showing 1–100 of 2,002');
      await members.getByText('of 21', { exact: true }).waitFor();
      await members.getByRole('button', { name: 'Last' }).click();
      await summary('members-pager', 'Showing 2,001–2,002 of 2,002');
      await members.getByLabel('Page number of users').fill('3');
      await members.getByLabel('Page number of users').press('Enter');
      await summary('members-pager', 'Showing 201–300 of 2,002');
      await members.getByLabel('Users per page').selectOption('10');

      // Adding a disabled account says so.
      await page.locator('#groups-search').fill('grp-00007');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      await groupLink('grp-00007').click();
      await page.locator('#members-add-names').fill('guest');
      await page.locator('#members-add-form').getByRole('button', { name: 'Add' }).click();
      await page.locator('#members-outcome li', { hasText: 'this account is disabled' }).waitFor();
      assert.equal(await page.locator('#members-body tr[data-name=guest] .badge').textContent(), 'disabled');
      await page.locator('#members-body tr[data-name=guest] input[type=checkbox]').check();
      await page.getByRole('button', { name: 'Remove selected (1)' }).click();
      await page.locator('#confirm').getByRole('button', { name: 'Remove' }).click();
      await page.locator('#members-outcome li.ok', { hasText: 'Removed.' }).waitFor();
      await page.keyboard.press('Escape');
      await page.locator('#groups-search').fill('');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      await summary('groups-pager', 'Showing 1–25 of 10,000');
    });

    test(`search, page and open group survive a reload at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.locator('#groups-search').fill('GRP-004');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      await page.locator('#groups-total', { hasText: /^100 groups$/ }).waitFor();
      await pager('groups-pager').getByRole('button', { name: 'Next' }).click();
      await summary('groups-pager', 'Showing 26–50 of 100');
      await groupLink('grp-00426').click();
      await page.locator('#details-title', { hasText: 'grp-00426' }).waitFor();
      await page.waitForURL(/group=grp-00426/);
      const url = page.url();
      assert.match(url, /q=GRP-004/);
      assert.match(url, /page=2/);
      assert.match(url, /group=grp-00426/);

      await page.reload();
      await page.locator('#details-title', { hasText: 'grp-00426' }).waitFor();
      await summary('groups-pager', 'Showing 26–50 of 100');
      assert.equal(await page.locator('#groups-search').inputValue(), 'GRP-004');
      await page.locator('#details-gid', { hasText: '1426' }).waitFor();
      await page.keyboard.press('Escape');
    });

    test(`back and forward move through pages and groups at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.goto(`${host.url}/#q=grp-001`);
      await summary('groups-pager', 'Showing 1–25 of 100');
      await pager('groups-pager').getByRole('button', { name: 'Next' }).click();
      await summary('groups-pager', 'Showing 26–50 of 100');
      await groupLink('grp-00130').click();
      await page.locator('#details-title', { hasText: 'grp-00130' }).waitFor();
      await page.waitForURL(/group=grp-00130/);

      await page.goBack();
      await page.locator('#details-card').waitFor({ state: 'hidden' });
      await page.goBack();
      await summary('groups-pager', 'Showing 1–25 of 100');
      await page.goForward();
      await summary('groups-pager', 'Showing 26–50 of 100');
      await page.goForward();
      await page.locator('#details-title', { hasText: 'grp-00130' }).waitFor();
      await page.keyboard.press('Escape');
      await page.goto(`${host.url}/#`);
    });
  }
});
