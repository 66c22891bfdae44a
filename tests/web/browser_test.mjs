// The page in a real browser: a headless Chromium loads it from python3's web server on
// 127.0.0.1 and checks that it plays in real time with its sound, draws at 4:3 between black
// bars, shows the same pixels as the native program at the same tick, toggles fullscreen,
// ends on Escape with its report, falls back to a ScriptProcessorNode without worklets, shows
// its front door and waits for a click (or a tap) where sound needs one, and says why when it
// cannot play. It prints the figures of docs/performance.md.
//
//   node tests/web/browser_test.mjs --site build-web --native build
import {spawnSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {brotliCompressSync, gzipSync} from 'node:zlib';

import {Browser} from './cdp.mjs';
import {decodePng} from './png.mjs';
import {serveFolder} from './serve.mjs';

const options = {
    site: 'build-web',
    native: 'build'
};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const site = resolve(options.site);
const native = resolve(options.native);

const ticksPerSecond = 70;
const screen = {
    width: 320,
    height: 200
};
// The picture check: scene 1 from seed 1, at ticks across the title's reveal.
const pictureTicks = [300, 700, 1100];
// Underruns allowed in the real-time run (start-up and 10 s). On an idle machine it counts none.
// On a loaded one, the shared first-use set-up of the first pass (glyphs, sounds, the
// photograph's model) can outlast the pump's 150 ms lead, as it can on the desktop; and a
// headless renderer that the system leaves waiting, or an audio clock that catches up in a
// burst, can stall the sound past that lead now and then (docs/performance.md: about one a
// minute with the load at 9 on two cores). A broken output would count one or more a second.
const underrunBound = 2;

const failures = [];
function check(condition, what) {
    console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
    if (!condition) failures.push(what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The native program's frames at the picture ticks: scene 1 recorded from seed 1, decoded by
// ffmpeg into 320x200 RGB.
function nativeFrames(work) {
    writeFileSync(join(work, 'pl.txt'), '1\n');
    const run = spawnSync(
        join(native, 'palimorevans'), ['/PLAY', 'pl.txt', '/REC', 'scene1.avi', '/SEED', '1', '/FAST'],
        {cwd: work, env: {...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy'}});
    if (run.status !== 0) throw new Error(`the native recording failed: ${run.stdout}${run.stderr}`);
    const frames = new Map();
    for (const tick of pictureTicks) {
        const decode = spawnSync(
            'ffmpeg',
            [
                '-v', 'error', '-i', join(work, 'scene1.avi'), '-vf', `select=eq(n\\,${tick})`, '-frames:v', '1', '-f',
                'rawvideo', '-pix_fmt', 'rgb24', '-'
            ],
            {maxBuffer: 1 << 20});
        if (decode.status !== 0 || decode.stdout.length !== screen.width * screen.height * 3)
            throw new Error(`ffmpeg gave no frame ${tick}: ${decode.stderr}`);
        frames.set(tick, decode.stdout);
    }
    return frames;
}

const status = (page) => page.evaluate('window.palimorevansStatus');

async function pressKey(page, key, windowsVirtualKeyCode) {
    for (const type of ['keyDown', 'keyUp'])
        await page.send('Input.dispatchKeyEvent', {type, key, code: key, windowsVirtualKeyCode});
}

// The live tick with the wall time it was reached: the status changes once a second, so wait
// for a change and take the time of that moment.
async function freshTick(page) {
    const before = (await status(page)).tick;
    for (;;) {
        const tick = await page.evaluate('window.palimorevansStatus.tick');
        if (tick !== before) return {tick, at: Date.now()};
        await sleep(2);
    }
}

// The canvas's place on the page, and the screenshot's pixels inside it and in the bars.
async function screenshotPicture(page, width, height) {
    const rect = await page.evaluate(`(() => { const r = document.getElementById('picture').getBoundingClientRect();
        return {x: r.x, y: r.y, width: r.width, height: r.height}; })()`);
    const shot = decodePng(Buffer.from((await page.send('Page.captureScreenshot', {format: 'png'})).data, 'base64'));
    let lit = 0, inside = 0, barsLit = 0, sum = 0;
    for (let y = 0; y < shot.height; y++) {
        for (let x = 0; x < shot.width; x++) {
            const i = (y * shot.width + x) * 4;
            const level = Math.max(shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]);
            const inPicture =
                x >= rect.x + 1 && x < rect.x + rect.width - 1 && y >= rect.y + 1 && y < rect.y + rect.height - 1;
            const inBar =
                x < rect.x - 1 || x >= rect.x + rect.width + 1 || y < rect.y - 1 || y >= rect.y + rect.height + 1;
            if (inPicture) {
                inside++;
                sum += level;
                if (level > 24) lit++;
            } else if (inBar && level > 0) {
                barsLit++;
            }
        }
    }
    return {rect, shot, litShare: lit / inside, meanLevel: sum / inside, barsLit, width, height};
}

function checkShape(picture) {
    const {rect, width, height} = picture;
    const w = Math.min(width, height * 4 / 3), h = Math.min(height, width * 3 / 4);
    check(
        Math.abs(rect.width - w) < 1 && Math.abs(rect.height - h) < 1 && Math.abs(rect.x - (width - w) / 2) < 1 &&
            Math.abs(rect.y - (height - h) / 2) < 1,
        `${width}x${height}: the picture is the centred 4:3 rectangle ${w}x${h} (got ${rect.width}x${rect.height} at ${
            rect.x},${rect.y})`);
    check(picture.barsLit === 0, `${width}x${height}: the bars around it are black (${picture.barsLit} lit pixels)`);
}

async function realTimeRun(browser, origin) {
    console.log('\n# Real time: ?play=2, 10 s of demo');
    const page = await browser.newPage(1000, 600);
    await page.send('Page.navigate', {url: `${origin}/index.html?play=2`});
    await page.waitFor(
        'window.palimorevansStatus.state == "playing" && window.palimorevansStatus.frames > 0', 60000,
        'the first frame');
    await sleep(1000);  // past the start-up
    const start = await freshTick(page);
    const startStatus = await status(page);
    const startMetrics = await page.send('Performance.getMetrics');
    const startCpu = await rendererCpu(browser);
    await sleep(10000);
    const end = await freshTick(page);
    const endStatus = await status(page);
    const endMetrics = await page.send('Performance.getMetrics');
    const endCpu = await rendererCpu(browser);
    const wall = (end.at - start.at) / 1000;
    const per10s = (end.tick - start.tick) / wall * 10;
    check(Math.abs(per10s - 10 * ticksPerSecond) <= 35, `ticks per 10 s of wall time: ${per10s.toFixed(1)} (700 ± 35)`);
    const frames = endStatus.frames - startStatus.frames;
    check(frames >= wall * 10, `frames drawn: ${frames} in ${wall.toFixed(1)} s`);
    check(endStatus.scene === 2, `the playlist from the address: scene ${endStatus.scene}`);
    check(endStatus.audio === 'worklet', `sound through the AudioWorklet: ${endStatus.audio}`);
    check(
        endStatus.underruns <= underrunBound,
        `underruns: ${endStatus.underruns} in all (at most ${underrunBound}), ${
            endStatus.underruns - startStatus.underruns} in the 10 s`);

    const wide = await screenshotPicture(page, 1000, 600);
    checkShape(wide);
    check(
        wide.litShare > 0.05,
        `the screenshot's picture is not black: ${(wide.litShare * 100).toFixed(1)} % lit, mean level ${
            wide.meanLevel.toFixed(1)}`);
    await page.send(
        'Emulation.setDeviceMetricsOverride', {width: 600, height: 900, deviceScaleFactor: 1, mobile: false});
    await sleep(200);
    checkShape(await screenshotPicture(page, 600, 900));

    const taskSeconds = metric(endMetrics, 'TaskDuration') - metric(startMetrics, 'TaskDuration');
    console.log(
        `figure: page load to first frame ${endStatus.firstFrameMs} ms; first animation frame (set-up) ${
            endStatus.startMs} ms; ` +
        `worst animation frame after it ${endStatus.worstFrameMs} ms`);
    console.log(
        `figure: main thread busy ${(taskSeconds / wall * 100).toFixed(1)} % of the 10 s; ` +
        `renderer process CPU ${endCpu === null ? '?' : ((endCpu - startCpu) / wall * 100).toFixed(1)} %; ` +
        `audio gaps ${endStatus.audioGaps} frames`);

    // The play position follows the audio clock, as the card's DMA did: a main thread that stands
    // still for longer than the pump's lead (150 ms) starves the sound, and the pump sees it.
    await page.evaluate('(() => { const from = performance.now(); while (performance.now() - from < 500) {} })()');
    await sleep(1500);
    const stalled = await status(page);
    check(
        stalled.underruns > endStatus.underruns && stalled.audioGaps > endStatus.audioGaps,
        `a 0.5 s stall is an underrun: ${stalled.underruns - endStatus.underruns} more, ` +
            `${stalled.audioGaps - endStatus.audioGaps} frames of silence`);
    check(page.errors().length === 0, `no console error: ${JSON.stringify(page.errors())}`);
    await page.close();
}

const metric = (metrics, name) => metrics.metrics.find((m) => m.name === name)?.value ?? 0;

async function rendererCpu(browser) {
    try {
        const {processInfo} = await browser.send('SystemInfo.getProcessInfo');
        return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
    } catch {
        return null;
    }
}

// The page's clock and animation frames replaced by the test's own, so that each animation
// frame comes at the next tick: one pass a tick, as in a recording.
const steppedClock = `(() => {
    let now = 0, queue = [];
    performance.now = () => now;
    window.requestAnimationFrame = (callback) => { queue.push(callback); return queue.length; };
    window.stepClockTo = (ms) => { now = ms; const due = queue; queue = []; for (const callback of due) callback(now); };
})();`;

async function pictureCheck(browser, origin, reference) {
    console.log('\n# The picture: ?play=1&seed=1 against the native recording, tick by tick');
    const page = await browser.newPage(800, 600);
    await page.send('Page.addScriptToEvaluateOnNewDocument', {source: steppedClock});
    await page.send('Page.navigate', {url: `${origin}/index.html?play=1&seed=1`});
    await page.waitFor('window.palimorevansStatus.state == "playing"', 60000, 'the start');
    let next = 0;
    for (const tick of pictureTicks) {
        // Half a tick in, so that the clock's rounding never falls on the edge of a tick.
        await page.evaluate(
            `for (let k = ${next}; k <= ${tick}; k++) stepClockTo((k + 0.5) * 1000 / ${ticksPerSecond});`);
        next = tick + 1;
        const data = await page.evaluate(`(() => {
            const pixels = document.getElementById('picture').getContext('2d').getImageData(0, 0, ${screen.width}, ${
            screen.height}).data;
            let text = '';
            for (let i = 0; i < pixels.length; i += 4) text += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
            return btoa(text);
        })()`);
        const got = Buffer.from(data, 'base64');
        const want = reference.get(tick);
        let differing = 0;
        for (let i = 0; i < want.length; i += 3)
            if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) differing++;
        check(differing === 0, `tick ${tick}: the canvas equals the native frame (${differing} pixels differ)`);
    }
    check((await status(page)).scene === 1, 'the seed and the playlist from the address');
    check(page.errors().length === 0, `no console error: ${JSON.stringify(page.errors())}`);
    await page.close();
}

// The playlist loops, as on the desktop: scenes 0 (10.5 s) and 1 (17 s), then 0 again.
async function loopRun(browser, origin) {
    console.log('\n# The playlist loops: ?play=0,1 on the stepped clock');
    const page = await browser.newPage(800, 600);
    await page.send('Page.addScriptToEvaluateOnNewDocument', {source: steppedClock});
    await page.send('Page.navigate', {url: `${origin}/index.html?play=0,1`});
    await page.waitFor('window.palimorevansStatus.state == "playing"', 60000, 'the start');
    const scenes = [];
    let next = 0;
    // The status follows the scene within a second.
    for (const seconds of [9, 26, 30]) {
        const tick = seconds * ticksPerSecond;
        await page.evaluate(
            `for (let k = ${next}; k <= ${tick}; k++) stepClockTo((k + 0.5) * 1000 / ${ticksPerSecond});`);
        next = tick + 1;
        scenes.push((await status(page)).scene);
    }
    check(JSON.stringify(scenes) === '[0,1,0]', `scenes at 9 s, 26 s and 30 s: ${JSON.stringify(scenes)} (0, 1, 0)`);
    await page.close();
}

// Without AudioWorklet (as on a page served over plain http from another machine).
const noWorklet = `(() => {
    delete window.AudioWorkletNode;
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', {get: () => undefined});
})();`;

async function escapeRun(browser, origin) {
    console.log(
        '\n# Fullscreen, and Escape ends the run with its report; a ScriptProcessorNode plays without worklets');
    const page = await browser.newPage(800, 600);
    await page.send('Page.addScriptToEvaluateOnNewDocument', {source: noWorklet});
    await page.send('Page.navigate', {url: `${origin}/index.html?play=1,12&seed=3`});
    await page.waitFor(
        'window.palimorevansStatus.state == "playing" && window.palimorevansStatus.frames > 0', 60000,
        'the first frame');
    const start = await freshTick(page);
    await sleep(3000);
    const end = await freshTick(page);
    const playing = await status(page);
    check(playing.audio === 'script-processor', `sound through a ScriptProcessorNode: ${playing.audio}`);
    check(end.tick > start.tick, `it plays: ticks ${start.tick} to ${end.tick}`);
    console.log(`figure: ScriptProcessorNode: underruns ${playing.underruns}, audio gaps ${playing.audioGaps} frames`);

    // A double click enters fullscreen, F11 leaves it; the demo plays on.
    for (const [type, clickCount] of [
             ['mousePressed', 1], ['mouseReleased', 1], ['mousePressed', 2], ['mouseReleased', 2]])
        await page.send('Input.dispatchMouseEvent', {type, x: 400, y: 300, button: 'left', clickCount});
    await page.waitFor('document.fullscreenElement == document.documentElement', 5000, 'fullscreen');
    await pressKey(page, 'F11', 122);
    await page.waitFor('document.fullscreenElement == null', 5000, 'the end of fullscreen');
    check((await status(page)).state === 'playing', 'a double click and F11 toggle fullscreen');

    await pressKey(page, 'Escape', 27);
    await page.waitFor('window.palimorevansStatus.state == "finished"', 10000, 'the end of the run');
    const finished = await status(page);
    const logged = page.console.filter((m) => m.level === 'log').map((m) => m.text);
    const underrunLine = `Trous de son (sous-alimentations) : ${finished.underruns}`;
    const ignoredLine = 'DEMO.TXT : 1 ligne(s) ignoree(s) (scene absente de demo.exe)';
    check(
        JSON.stringify(finished.report) === JSON.stringify([underrunLine, ignoredLine]),
        `the run report: ${JSON.stringify(finished.report)}`);
    check(logged.includes(underrunLine) && logged.includes(ignoredLine), 'the report is on the console');
    check(finished.exitCode === 0, `exit code ${finished.exitCode}`);
    const screenText = await page.evaluate(`(() => { const t = document.getElementById('text');
        return document.getElementById('picture').hidden && !t.hidden ? t.textContent : ''; })()`);
    check(
        screenText.startsWith('Fin de la démonstration.') && screenText.includes(ignoredLine),
        `the final screen says so: ${JSON.stringify(screenText)}`);
    const errors = page.errors();
    check(errors.length === 0, `no console error: ${JSON.stringify(errors)}`);
    await page.close();
}

// The front door, as a visitor sees it before the first click: what the demo is, its length, its
// sound, its keys and the call to action. Non-breaking spaces read as spaces.
const frontDoor = `(() => {
    const door = document.getElementById('door'), message = document.getElementById('message');
    const icon = document.querySelector('link[rel=icon]');
    return {visible: !door.hidden && door.getBoundingClientRect().height > 0,
            text: door.innerText.replace(/\\u00a0/g, ' '), call: message.hidden ? '' : message.textContent,
            title: document.title, description: document.querySelector('meta[name=description]')?.content ?? '',
            icon: icon ? icon.href : ''};
})()`;
const doorTexts = ['PALIMOREVANS', 'Une démo en temps réel', '6 min 45 s', 'sonore', 'Échap', 'F11', 'double clic'];

function checkFrontDoor(door, call) {
    check(door.visible, 'the front door is shown before the demo starts');
    const absent = doorTexts.filter((text) => !door.text.includes(text));
    check(
        absent.length === 0,
        `it says what the demo is, its length, its sound and its keys (missing: ${JSON.stringify(absent)})`);
    check(door.call === call, `it asks: ${JSON.stringify(door.call)}`);
}

async function gestureRun(origin) {
    console.log('\n# A browser that wants a click before sound: the front door, a click, a tap');
    const browser = new Browser({autoplay: false});
    try {
        const page = await browser.newPage(800, 600);
        await page.send('Page.navigate', {url: `${origin}/index.html?play=1`});
        await page.waitFor('window.palimorevansStatus.state == "waiting"', 60000, 'the request for a click');
        const door = await page.evaluate(frontDoor);
        checkFrontDoor(door, 'Cliquer pour commencer');
        check(
            door.title === 'PALIMOREVANS' && door.description.includes('temps réel') &&
                door.icon.startsWith('data:image/svg+xml,'),
            `its title, description and icon: ${
                JSON.stringify([door.title, door.description, door.icon.slice(0, 30)])}`);
        await sleep(500);
        check((await status(page)).state === 'waiting', 'and waits');
        for (const type of ['mousePressed', 'mouseReleased'])
            await page.send('Input.dispatchMouseEvent', {type, x: 400, y: 300, button: 'left', clickCount: 1});
        await page.waitFor(
            'window.palimorevansStatus.state == "playing" && window.palimorevansStatus.frames > 0', 30000,
            'the start after the click');
        const after = await status(page);
        check(after.audio === 'worklet', `the click starts it with its sound: ${after.audio}`);
        check(!(await page.evaluate(frontDoor)).visible, 'the front door is gone');
        const warnings = page.console.filter((m) => m.level !== 'log').map((m) => m.text);
        check(page.errors().length === 0, `no console error (the browser's warnings: ${JSON.stringify(warnings)})`);
        await page.close();

        // A touch screen: its own call to action, and a tap (whose touch only becomes a gesture
        // that allows sound as it ends) starts the demo with its sound.
        const touch = await browser.newPage(390, 844);
        await touch.send('Emulation.setTouchEmulationEnabled', {enabled: true, maxTouchPoints: 1});
        await touch.send('Page.navigate', {url: `${origin}/index.html?play=1`});
        await touch.waitFor('window.palimorevansStatus.state == "waiting"', 60000, 'the request for a touch');
        checkFrontDoor(await touch.evaluate(frontDoor), 'Toucher pour commencer');
        for (const type of ['touchStart', 'touchEnd'])
            await touch.send(
                'Input.dispatchTouchEvent', {type, touchPoints: type === 'touchStart' ? [{x: 200, y: 400}] : []});
        await touch.waitFor(
            'window.palimorevansStatus.state == "playing" && window.palimorevansStatus.frames > 0', 30000,
            'the start after the tap');
        const tapped = await status(touch);
        check(tapped.audio === 'worklet', `the tap starts it with its sound: ${tapped.audio}`);
        check(touch.errors().length === 0, `no console error: ${JSON.stringify(touch.errors())}`);
        await touch.close();
    } finally {
        await browser.close();
    }
}

// A page that cannot play says why on its front door, in French, and throws nothing: an option
// the program refuses (with the program's own line and exit code), a file missing on the server,
// a browser without WebAssembly, the page opened from the disk.
async function problemRuns(browser, origin, work) {
    console.log('\n# What the page says when it cannot play');
    const without = async (name) => {
        const folder = join(work, `site-without-${name}`);
        mkdirSync(folder);
        for (const file of readdirSync(site))
            if (file !== name) symlinkSync(join(site, file), join(folder, file));
        return serveFolder(folder);
    };
    const servers = [];
    try {
        const cases = [
            {
                what: 'a refused option (?seed=-3)',
                url: `${origin}/index.html?seed=-3`,
                state: 'finished',
                exitCode: 2,
                says: ['une option que la démo refuse', '/SEED attend un nombre entier de 0 a 4294967295, pas "-3"']
            },
            ...['palimorevans.wasm', 'palimorevans.data', 'palimorevans.js'].map(
                (name) => ({
                    what: `${name} missing on the server`,
                    name,
                    state: 'error',
                    says: [`Le chargement a échoué : ${name}`, 'Recharger la page']
                })),
            {
                what: 'a browser without WebAssembly',
                url: `${origin}/index.html`,
                before: 'delete window.WebAssembly;',
                state: 'error',
                says: ['ne sait pas exécuter de WebAssembly']
            },
            {
                what: 'the page opened from the disk',
                url: `file://${site}/index.html`,
                state: 'error',
                says: ['ne s\'ouvre pas depuis le disque', 'python3 -m http.server']
            },
        ];
        for (const c of cases) {
            if (c.name) {
                const served = await without(c.name);
                servers.push(served.server);
                c.url = `${served.origin}/index.html`;
            }
            const page = await browser.newPage(800, 600);
            if (c.before) await page.send('Page.addScriptToEvaluateOnNewDocument', {source: c.before});
            await page.send('Page.navigate', {url: c.url});
            await page.waitFor(`window.palimorevansStatus.state == "${c.state}"`, 30000, `${c.what}: the message`);
            await sleep(300);  // anything thrown after it
            const door = await page.evaluate(frontDoor);
            const finished = await status(page);
            const absent = c.says.filter((text) => !door.text.includes(text));
            check(
                door.visible && absent.length === 0 && door.text.includes('PALIMOREVANS'),
                `${c.what}: the page says so (missing: ${JSON.stringify(absent)}; it says ${
                    JSON.stringify(door.call)})`);
            if (c.exitCode !== undefined)
                check(finished.exitCode === c.exitCode, `${c.what}: exit code ${finished.exitCode}`);
            check(page.exceptions.length === 0, `${c.what}: nothing thrown (${JSON.stringify(page.exceptions)})`);
            await page.close();
        }
    } finally {
        for (const server of servers) server.kill();
    }
}

function printSizes() {
    console.log('\n# The files');
    for (const name of ['index.html', 'palimorevans.js', 'palimorevans.wasm', 'palimorevans.data']) {
        const bytes = readFileSync(join(site, name));
        const gzip = gzipSync(bytes, {level: 9}).length, brotli = brotliCompressSync(bytes).length;
        console.log(`figure: ${name}: ${statSync(join(site, name)).size} bytes, gzip -9 ${gzip}, brotli ${brotli}`);
    }
}

const work = mkdtempSync(join(tmpdir(), 'pv_web_'));
let server = null;
let browser = null;
try {
    printSizes();
    const reference = nativeFrames(work);
    const started = await serveFolder(site);
    server = started.server;
    browser = new Browser();
    await realTimeRun(browser, started.origin);
    await pictureCheck(browser, started.origin, reference);
    await loopRun(browser, started.origin);
    await escapeRun(browser, started.origin);
    await problemRuns(browser, started.origin, work);
    await browser.close();
    browser = null;
    await gestureRun(started.origin);
} catch (error) {
    failures.push(String(error.stack ?? error));
    console.log(`FAIL ${error.stack ?? error}`);
} finally {
    if (browser) await browser.close();
    if (server) server.kill();
    rmSync(work, {recursive: true, force: true});
}
console.log(failures.length ? `\n${failures.length} check(s) failed` : '\nall checks passed');
process.exit(failures.length ? 1 : 0);
