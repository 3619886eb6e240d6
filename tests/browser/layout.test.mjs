// The page as a person sees it, at 1366x860 and 390x844, light and dark:
// no view scrolls the page sideways, even with a 64-character group name and
// a 10,000-character description; long texts end in an ellipsis in tables
// and wrap in the details; an empty search is one sentence across the table;
// the active tab keeps its contrast under the pointer; the details take
// focus and give it back on Escape; the tabs follow the arrow keys; and
// axe-core finds nothing serious or critical in any view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { findChromium } from './browser.mjs';
import { PageSuite } from './host.mjs';
import {
  assertAxe, assertNoPageOverflow, exact, signIn, THEMES, useViewport, VIEWPORTS,
} from './kit.mjs';

const LONG_NAME = `long-${'n'.repeat(54)}-name`;  // 64 characters
const LONG_DESCRIPTION = `${'A description that goes on. '.repeat(357)}end`.slice(0, 10000);

const FIXTURE = {
  users: [
    { name: 'admin', uid: 0, description: 'Built-in administrator', enabled: false },
    { name: 'guest', uid: 65534, description: 'Guest', enabled: false },
    { name: 'carol', uid: 1000, description: 'Administrator', enabled: true },
    { name: 'alice', uid: 1001, description: 'Alice Martin', enabled: true },
  ],
  groups: [
    { name: 'administrators', gid: 0, description: 'Local administrators', members: ['admin', 'carol'] },
    { name: 'everyone', gid: 100, description: 'Everyone', members: [] },
    { name: 'users', gid: 101, description: 'All local users', members: [] },
    { name: LONG_NAME, gid: 1000, description: LONG_DESCRIPTION, members: ['alice', 'guest'] },
    { name: 'engineering', gid: 1001, description: 'Engineering team', members: ['alice'] },
  ],
  domain: {
    joined: true,
    groups: [{ name: `CORP\\${LONG_NAME}`, gid: 200000, domain: 'CORP', ou: 'Staff', description: LONG_DESCRIPTION,
      fullname: 'Staff', email: 'staff@corp.example', managedby: 'CORP\\hr', members: [] }],
    users: [],
    admins: { groups: [`CORP\\${LONG_NAME}`], users: [] },
  },
  events: [
    { event: 293602817, texts: [LONG_NAME, '', '', ''] },
    { event: 293603328, texts: [LONG_NAME, 'guest', '', ''] },
  ],
};

const chromium = findChromium();
if (!chromium) console.log('KOVA_BROWSER_SKIPPED: no chromium found on PATH or in KOVA_CHROMIUM');

describe('layout, themes and accessibility', { skip: !chromium }, () => {
  let suite;
  let store;
  let host;
  let page;
  const axeLines = [];

  before(async () => {
    suite = await PageSuite.open(chromium, FIXTURE);
    ({ store, host, page } = suite);
  });

  after(async () => {
    for (const line of axeLines) console.log(line);
    await suite?.close();
  });

  const groupLink = (name) => page.locator('#groups-body button.group-name', { hasText: exact(name) });
  const showTab = async (name) => {
    await page.getByRole('tab', { name }).click();
    await page.locator(`[role=tab][aria-selected=true]`, { hasText: name }).waitFor();
  };

  // Every view, in the order a person meets them; each is checked as it stands.
  const VIEWS = [
    ['sign-in', async () => {
      await page.goto(`${host.url}/`);
      await page.evaluate(() => sessionStorage.clear());
      await page.reload();
      await page.locator('#login-token').waitFor();
    }],
    ['groups', async () => {
      await page.locator('#login-token').fill(host.token);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await groupLink(LONG_NAME).waitFor();
    }],
    ['group details', async () => {
      await groupLink(LONG_NAME).click();
      await page.locator('#members-body .user-name', { hasText: 'guest' }).waitFor();
    }],
    ['confirmation', async () => {
      await page.locator('#members-body tr[data-name=guest] input[type=checkbox]').check();
      await page.getByRole('button', { name: 'Remove selected (1)' }).click();
      await page.locator('#confirm[open]').waitFor();
    }],
    ['empty search', async () => {
      await page.getByRole('button', { name: 'Cancel' }).click();
      await page.locator('#details-close').click();
      await page.locator('#groups-search').fill('no-such-group');
      await page.getByRole('button', { name: 'Search', exact: true }).first().click();
      await page.locator('#groups-body td.empty').waitFor();
    }],
    ['domain groups', async () => {
      await page.locator('#groups-search').fill('');
      await page.locator('#groups-source').selectOption('domain');
      await groupLink(`CORP\\${LONG_NAME}`).click();
      await page.locator('#details-title', { hasText: LONG_NAME }).waitFor();
    }],
    ['administrators', async () => {
      await page.locator('#details-close').click();
      await page.locator('#groups-source').selectOption('local');
      await groupLink(LONG_NAME).waitFor();
      await showTab('Administrators');
      await page.locator('#local-admins-list li', { hasText: 'carol' }).waitFor();
    }],
    ['audit', async () => {
      await showTab('Audit');
      await page.locator('#audit-body tr', { hasText: 'member added' }).waitFor();
    }],
  ];

  for (const viewport of VIEWPORTS) {
    for (const theme of THEMES) {
      test(`every view at ${viewport.name} in ${theme}: no sideways scroll, axe-core clean`, async () => {
        await useViewport(page, viewport, theme);
        for (const [name, reach] of VIEWS) {
          await reach();
          const where = `${name}, ${viewport.name}, ${theme}`;
          await assertNoPageOverflow(page, where);
          axeLines.push(await assertAxe(page, where));
        }
        await showTab('Groups');
      });
    }
  }

  for (const viewport of VIEWPORTS) {
    test(`long texts at ${viewport.name}: cut in the table, wrapped in the details`, async () => {
      await useViewport(page, viewport);
      await groupLink(LONG_NAME).waitFor();
      const link = groupLink(LONG_NAME);
      assert.ok(await link.evaluate((b) => b.scrollWidth > b.clientWidth), 'the name is cut');
      assert.equal(await link.evaluate((b) => getComputedStyle(b).textOverflow), 'ellipsis');
      const cell = page.locator('#groups-body tr', {
        has: page.locator('button.group-name', { hasText: exact(LONG_NAME) }),
      }).locator('td').nth(3);
      const box = await cell.boundingBox();
      assert.ok(box.height < 40, `the description cell is one line, not ${box.height} px`);

      await link.click();
      const title = page.locator('#details-title');
      await title.waitFor();
      const width = await page.evaluate(() => window.innerWidth);
      const close = await page.locator('#details-close').boundingBox();
      assert.ok(close.x + close.width <= width, '"Close" stays on screen');
      assert.equal(await title.textContent(), LONG_NAME);
      const titleBox = await title.boundingBox();
      assert.ok(titleBox.x + titleBox.width <= width, 'the heading wraps inside the window');
      const description = await page.locator('#details-description').boundingBox();
      assert.ok(description.x + description.width <= width, 'the description wraps inside the window');
      await assertNoPageOverflow(page, `details of the long name at ${viewport.name}`);
      await page.keyboard.press('Escape');
      await page.locator('#details-card').waitFor({ state: 'hidden' });
    });
  }

  for (const viewport of VIEWPORTS) {
    test(`numbers and headings never break inside at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await groupLink('engineering').waitFor();
      // The lines a text takes: the distinct tops of its line boxes.
      const lines = await page.evaluate(() => [...document.querySelectorAll(
        '#groups-table th, #groups-table td.number, [role=tab], .pager-summary, #groups-total, .topbar h1')]
        .map((n) => {
          const range = document.createRange();
          range.selectNodeContents(n);
          return { text: n.textContent, lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size };
        }));
      for (const l of lines) assert.ok(l.lines <= 1, `"${l.text}" is broken over ${l.lines} lines`);
    });
  }

  for (const viewport of VIEWPORTS) {
    test(`an empty search is one sentence across the whole table at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      await page.locator('#groups-search').fill('no-such-group');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      const cell = page.locator('#groups-body td.empty');
      await cell.waitFor();
      assert.equal(await cell.textContent(), 'No group matches this search.');
      assert.equal(await page.locator('#groups-body td').count(), 1);
      assert.equal(await cell.getAttribute('colspan'), '4');
      const [cellBox, tableBox] = [await cell.boundingBox(), await page.locator('#groups-table').boundingBox()];
      assert.ok(cellBox.width >= tableBox.width - 2, 'the cell spans the table');
      assert.ok(cellBox.height < 40, `the sentence is on one line, not ${cellBox.height} px`);
      await page.locator('#groups-search').fill('');
      await page.locator('#groups-filter').getByRole('button', { name: 'Search' }).click();
      await groupLink('engineering').waitFor();
    });
  }

  for (const theme of THEMES) {
    test(`the active tab under the pointer keeps its contrast in ${theme}`, async () => {
      await useViewport(page, VIEWPORTS[0], theme);
      const tab = page.getByRole('tab', { name: 'Groups' });
      await tab.hover();
      const ratio = await tab.evaluate((node) => {
        const rgb = (text) => text.match(/[\d.]+/g).map(Number);
        const over = (top, bottom) => {
          const a = top[3] ?? 1;
          return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a));
        };
        const bar = rgb(getComputedStyle(node.closest('.topbar')).backgroundColor);
        const ground = over(rgb(getComputedStyle(node).backgroundColor), bar);
        const ink = over(rgb(getComputedStyle(node).color), ground);
        const lum = (c) => {
          const [r, g, b] = c.map((v) => {
            const s = v / 255;
            return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const [hi, lo] = [lum(ink), lum(ground)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
      });
      assert.ok(ratio >= 4.5, `contrast ${ratio.toFixed(2)} under the pointer`);
      await page.mouse.move(0, 500);
    });
  }

  for (const viewport of VIEWPORTS) {
    test(`the details take focus and Escape gives it back at ${viewport.name}`, async () => {
      await useViewport(page, viewport);
      const link = groupLink('engineering');
      await link.focus();
      await page.keyboard.press('Enter');
      const title = page.locator('#details-title', { hasText: 'engineering' });
      await title.waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.id), 'details-title');
      const box = await title.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, 'the heading is scrolled into view');
      await page.keyboard.press('Escape');
      await page.locator('#details-card').waitFor({ state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'engineering');
    });
  }

  test('the tabs follow the arrow keys, Home and End', async () => {
    await useViewport(page, VIEWPORTS[0]);
    await page.getByRole('tab', { name: 'Groups' }).focus();
    const selected = () => page.locator('[role=tab][aria-selected=true]').textContent();
    for (const [key, name, panel] of [['ArrowRight', 'Administrators', 'view-admins'], ['End', 'Audit', 'view-audit'],
      ['ArrowRight', 'Groups', 'view-groups'], ['ArrowLeft', 'Audit', 'view-audit'], ['Home', 'Groups', 'view-groups']]) {
      await page.keyboard.press(key);
      assert.equal(await selected(), name, key);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), name);
      assert.ok(await page.locator(`#${panel}`).isVisible(), `${panel} shows after ${key}`);
    }
    assert.deepEqual(await page.locator('[role=tab]').evaluateAll((tabs) => tabs.map((t) => t.tabIndex)), [0, -1, -1]);
  });

  for (const [name, width, height] of [['320 px', 320, 640], ['200% zoom', 683, 430]]) {
    test(`at ${name} nothing scrolls sideways and the header stays whole`, async () => {
      await page.setViewportSize({ width, height });
      await groupLink('engineering').waitFor();
      await assertNoPageOverflow(page, name);
      const signOut = await page.getByRole('button', { name: 'Sign out' }).boundingBox();
      assert.ok(signOut.x >= 0 && signOut.x + signOut.width <= width, '"Sign out" is inside the header');
      for (const tab of await page.locator('[role=tab]').all()) {
        const box = await tab.boundingBox();
        assert.ok(box.x + box.width <= width, 'every tab is on screen');
      }
    });
  }

  test('screenshots of the groups view for the README', async () => {
    const dir = process.env.KOVA_SCREENSHOT_DIR || process.env.KOVA_BUILD_DIR || store.dir;
    for (const [viewport, file] of [[VIEWPORTS[0], 'groups-desktop.png'], [VIEWPORTS[1], 'groups-phone.png']]) {
      await useViewport(page, viewport);
      // On a phone the details open below the list; the shot shows the list.
      const desktop = viewport === VIEWPORTS[0];
      if (desktop) {
        await groupLink('engineering').click();
        await page.locator('#members-body .user-name', { hasText: 'alice' }).waitFor();
      }
      await page.mouse.move(0, 0);
      await page.screenshot({ path: path.join(dir, file), fullPage: desktop });
      assert.ok(fs.statSync(path.join(dir, file)).size > 0);
      if (desktop) await page.keyboard.press('Escape');
    }
  });
});
