// Headless Chromium from the system (Debian's chromium), driven by playwright-core, with every
// network request refused: the tests and the benchmark open the pages through this.
import { existsSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.DLA_CHROMIUM || '/usr/bin/chromium';

export function haveChromium() {
  return existsSync(chromiumPath);
}

// extra: more of Chromium's flags, as --disable-3d-apis for a browser without WebGL.
export async function launch(extra = []) {
  return chromium.launch({
    executablePath: chromiumPath,
    // Chromium's sandbox refuses to start as root.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--headless',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // WebGL on the CPU, without a GPU.
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      ...extra,
    ],
  });
}

// Opens the page at a size that gives a canvas of 640 x 480 beside the 300-pixel panel, and
// waits until it has drawn. Returns the page and what it did wrong: console errors, page errors
// and every request besides the page itself (each one refused).
export async function openPage(browser, file, { width = 940, height = 480 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const url = pathToFileURL(file).href;
  const problems = [];
  await context.route('**/*', (route) => {
    if (route.request().url() === url) return route.continue();
    problems.push(`request: ${route.request().url()}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('request', (r) => {
    if (r.url() !== url && !r.url().startsWith('data:')) problems.push(`request seen: ${r.url()}`);
  });
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  return { page, context, problems };
}

// The canvas as drawn now, as PNG bytes.
export async function screenshot(page) {
  await page.evaluate(() => window.dlaView.draw());
  return page.locator('canvas').screenshot();
}
