// Runs the browser tests for ctest: status 77 (skipped) with the reason when Chromium or the
// page's packages are missing, unless DLA_REQUIRE_BROWSER is set, which makes that a failure.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const here = new URL('.', import.meta.url).pathname;
const chromium = process.env.DLA_CHROMIUM || '/usr/bin/chromium';
const missing = [];
if (!existsSync(chromium)) missing.push(`Chromium (${chromium}; Debian: apt-get install chromium)`);
if (!existsSync(new URL('../node_modules/playwright-core', import.meta.url)))
  missing.push('the page\'s packages (run "npm ci" in viewer/)');
if (missing.length > 0) {
  console.error(`browser tests: ${missing.join(' and ')} missing`);
  process.exit(process.env.DLA_REQUIRE_BROWSER ? 1 : 77);
}
const run = spawnSync(process.execPath, ['--test', '--test-reporter=spec', `${here}browser.test.mjs`], { stdio: 'inherit' });
process.exit(run.status ?? 1);
