// The whole demo in a headless Chromium, live: prints figures, never passes or fails.
// Takes the demo's 405.5 s. Build the page first (make web).
//
//   node bench/web_run.mjs [build-web]
//
// Figures: the tick rate against the wall clock, frames drawn, underruns and the player's
// silent frames, the longest animation frame, the tab's processor time (the renderer
// process, all its threads, and the main thread's busy share) and page load to first frame.
import {resolve} from 'node:path';

import {Browser} from '../tests/web/cdp.mjs';
import {serveFolder} from '../tests/web/serve.mjs';

const site = resolve(process.argv[2] ?? 'build-web');
const demoTicks = 28385;  // 405.5 s: the nine scenes
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function rendererCpu(browser) {
    const {processInfo} = await browser.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
}
const metric = (metrics, name) => metrics.metrics.find((m) => m.name === name)?.value ?? 0;

const {server, origin} = await serveFolder(site);
const browser = new Browser();
try {
    const page = await browser.newPage(960, 720);
    await page.send('Page.navigate', {url: `${origin}/index.html?seed=1`});
    await page.waitFor('window.palimorevansStatus.state == "playing" && window.palimorevansStatus.frames > 0', 60000);
    const first = await page.evaluate('window.palimorevansStatus');
    const startWall = Date.now(), startCpu = await rendererCpu(browser),
          startMetrics = await page.send('Performance.getMetrics');
    let status = first;
    const scenes = [];
    while (status.tick < demoTicks) {
        await sleep(1000);
        status = await page.evaluate('window.palimorevansStatus');
        const last = scenes[scenes.length - 1];
        if (!last || last.scene !== status.scene)
            scenes.push(
                {scene: status.scene, worst: status.worstFrameMs, underruns: status.underruns, gaps: status.audioGaps});
        else
            Object.assign(last, {worst: status.worstFrameMs, underruns: status.underruns, gaps: status.audioGaps});
    }
    const wall = (Date.now() - startWall) / 1000;
    const cpu = (await rendererCpu(browser)) - startCpu;
    const busy =
        metric(await page.send('Performance.getMetrics'), 'TaskDuration') - metric(startMetrics, 'TaskDuration');
    console.log(`# the whole demo in headless Chromium, ${new Date().toISOString().slice(0, 10)}`);
    console.log(
        `page load to first frame: ${first.firstFrameMs} ms; first animation frame (set-up): ${first.startMs} ms`);
    console.log(
        `ticks: ${status.tick - first.tick} in ${wall.toFixed(1)} s of wall time, ` +
        `${((status.tick - first.tick) / wall).toFixed(2)} a second`);
    console.log(`frames drawn: ${status.frames - first.frames}, ${
        ((status.frames - first.frames) / wall).toFixed(1)} a second`);
    console.log(
        `underruns: ${status.underruns}; frames of silence in the player: ${status.audioGaps}; sound: ${status.audio}`);
    console.log(
        `longest animation frame after the first: ${status.worstFrameMs} ms; by scene, cumulated: ` +
        scenes.map((s) => `${s.scene}: ${s.worst} ms`).join(', '));
    console.log(`renderer process: ${(cpu / wall * 100).toFixed(1)} % of a core; main thread busy ${
        (busy / wall * 100).toFixed(1)} %`);
    for (const type of ['keyDown', 'keyUp'])
        await page.send('Input.dispatchKeyEvent', {type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27});
    await page.waitFor('window.palimorevansStatus.state == "finished"', 10000);
    console.log((await page.evaluate('window.palimorevansStatus.report')).join('\n'));
    const errors = page.errors();
    if (errors.length) console.log(`console errors: ${JSON.stringify(errors)}`);
} finally {
    await browser.close();
    server.kill();
}
