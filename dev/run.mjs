// The program's main job on this machine: the development front end, the
// program built against it, on the user's display or on a private Xvfb with
// openbox, and screenshots of both windows.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdir } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { startApp, OWN, OVERLAY } from '../tests/e2e/lib/app.mjs';
import { startDisplay } from '../tests/e2e/lib/display.mjs';

const run = promisify(execFile);
const outDir = new URL('../build/screenshots/', import.meta.url).pathname;
await mkdir(outDir, { recursive: true });

const ownDisplay = !process.env.DISPLAY;
const display = ownDisplay ? await startDisplay({ width: 1600, height: 1000 }) : { env: process.env, stop: async () => {} };
const app = await startApp({ display });
const shot = async (id, name) => {
  const file = `${outDir}${name}.png`;
  await run('import', ['-window', id, file], { env: app.env });
  return file;
};
try {
  await app.waitForPage(OWN);
  await sleep(1500); // let the page paint
  const main = await app.windowId('tolvane');
  console.log(`main window:    ${await shot(main, 'main')}`);
  const shown = await app.invoke(OWN, 'show_overlay');
  if (!shown.ok) throw new Error(`show_overlay: ${shown.error}`);
  await app.waitForPage(OVERLAY);
  await sleep(800);
  const overlay = await app.windowId('tolvane overlay');
  console.log(`overlay window: ${await shot(overlay, 'overlay')}`);
  console.log(`whole screen:   ${await shot('root', 'screen')}`);
  await app.invoke(OVERLAY, 'show_main_window');
  if (ownDisplay) {
    console.log('no display of your own: the program ran on a private Xvfb and has been stopped');
  } else {
    console.log('tolvane is running; close its main window to end it');
    const { code } = await app.exited;
    console.log(`tolvane exited with status ${code}`);
  }
} finally {
  await app.stop();
  await display.stop();
}
