// What the page's browser tests share: the two screen sizes, signing in, the
// page-level overflow check and axe-core's verdict on a view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

export const VIEWPORTS = [
  { name: 'desktop', width: 1366, height: 860 },
  { name: 'phone', width: 390, height: 844 },
];
export const THEMES = ['light', 'dark'];

const require = createRequire(import.meta.url);
let axeSource = null;

// Regular expression for exactly `text`.
export function exact(text) {
  return new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
}

// Opens the page at `hash` and signs in with the host's token, unless this
// tab already holds it.
export async function signIn(page, host, hash = '') {
  await page.goto(`${host.url}/${hash}`);
  await page.locator('#app:visible, #login-token:visible').first().waitFor();
  if (await page.locator('#login-token').isVisible()) {
    await page.locator('#login-token').fill(host.token);
    await page.getByRole('button', { name: 'Sign in' }).click();
  }
  await page.locator('#app').waitFor();
}

export async function useViewport(page, viewport, theme = 'light') {
  await page.setViewportSize({ width: viewport.width, height: viewport.height });
  await page.emulateMedia({ colorScheme: theme });
}

// The page never scrolls sideways; tables scroll inside their own box.
export async function assertNoPageOverflow(page, where) {
  const { scrollWidth, innerWidth } = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
  }));
  assert.ok(scrollWidth <= innerWidth, `${where}: the page is ${scrollWidth} px wide in a ${innerWidth} px window`);
}

// Runs axe-core on the page as it stands. It goes in through the debugging
// protocol, which the page's script policy does not govern, so the policy
// under test stays as served. Fails on any serious or critical violation;
// answers one line naming what axe-core found.
export async function assertAxe(page, where) {
  axeSource ??= fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact,
      nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(grave, [], `${where}: axe-core found serious or critical violations`);
  const line = `axe ${where}: ${violations.length === 0 ? 'no violations'
    : violations.map((v) => `${v.id} (${v.impact})`).join(', ')}`;
  console.log(line);
  return line;
}

// Waits until the control's request has ended.
export async function waitIdle(locator) {
  await locator.and(locator.page().locator(':not([data-busy])')).waitFor();
}
