// A headless Chromium driven over the DevTools protocol through a pipe (--remote-debugging-pipe):
// no WebSocket and no package beyond Node itself. Messages are JSON texts ended by a NUL byte,
// written to the browser's descriptor 3 and read from its descriptor 4.
import {spawn} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

// What a headless Chromium needs here: no sandbox (tests may run as root), no GPU, nothing that
// reaches the network on its own, a fresh profile, no throttling of a page in the background,
// and no reliance on a large /dev/shm (containers have a small one).
const chromiumFlags = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding',
    '--disable-dev-shm-usage',
    '--remote-debugging-pipe',
];

export class Browser {
    // autoplay: sound allowed without a click (as a visitor who allowed it), or only after one.
    constructor({autoplay = true, executable = process.env.CHROMIUM || 'chromium'} = {}) {
        this.profile = mkdtempSync(join(tmpdir(), 'pv_chromium_'));
        const policy = autoplay ? 'no-user-gesture-required' : 'document-user-activation-required';
        this.process = spawn(
            executable,
            [...chromiumFlags, `--autoplay-policy=${policy}`, `--user-data-dir=${this.profile}`, 'about:blank'],
            {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
        this.stderr = '';
        this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = new Set();
        let buffer = Buffer.alloc(0);
        this.process.stdio[4].on('data', (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);
            for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1))
                this.dispatch(JSON.parse(buffer.subarray(0, end).toString()));
        });
        this.exited = new Promise((resolve) => this.process.on('exit', resolve));
    }

    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        const message = {id, method, params};
        if (sessionId) message.sessionId = sessionId;
        this.process.stdio[3].write(JSON.stringify(message) + '\0');
        return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject, method}));
    }

    dispatch(message) {
        if (message.id !== undefined) {
            const call = this.pending.get(message.id);
            this.pending.delete(message.id);
            if (message.error)
                call.reject(new Error(`${call.method}: ${message.error.message}`));
            else
                call.resolve(message.result);
            return;
        }
        for (const listener of this.listeners) listener(message);
    }

    // A new tab of the given size, attached in flat mode.
    async newPage(width, height) {
        const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
        const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
        const page = new Page(this, sessionId, targetId);
        for (const domain of ['Page', 'Runtime', 'Log', 'Performance']) await page.send(`${domain}.enable`);
        await page.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false});
        return page;
    }

    async close() {
        try {
            await Promise.race([this.send('Browser.close'), new Promise((r) => setTimeout(r, 3000))]);
        } catch {
            // Already gone.
        }
        const exited =
            await Promise.race([this.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]);
        if (!exited) this.process.kill('SIGKILL');
        rmSync(this.profile, {recursive: true, force: true});
    }
}

export class Page {
    constructor(browser, sessionId, targetId) {
        this.browser = browser;
        this.sessionId = sessionId;
        this.targetId = targetId;
        // Everything the page said on its console, its uncaught exceptions and the browser's own
        // log entries (failed loads, ...), as {level, text}.
        this.console = [];
        // The uncaught exceptions alone (also in console).
        this.exceptions = [];
        browser.listeners.add((message) => {
            if (message.sessionId !== sessionId) return;
            const p = message.params;
            if (message.method === 'Runtime.consoleAPICalled')
                this.console.push({level: p.type, text: p.args.map((a) => a.value ?? a.description ?? '').join(' ')});
            else if (message.method === 'Runtime.exceptionThrown') {
                const text = p.exceptionDetails.exception?.description ?? p.exceptionDetails.text;
                this.console.push({level: 'error', text});
                this.exceptions.push(text);
            } else if (message.method === 'Log.entryAdded')
                this.console.push(
                    {level: p.entry.level, text: `${p.entry.source}: ${p.entry.text} ${p.entry.url ?? ''}`});
        });
    }

    send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

    async evaluate(expression) {
        const result = await this.send('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true});
        if (result.exceptionDetails)
            throw new Error(`${expression}: ${result.exceptionDetails.exception?.description}`);
        return result.result.value;
    }

    // Polls an expression until it is true (an expression that throws, as on a page still
    // loading, counts as false); returns the milliseconds it took.
    async waitFor(expression, timeoutMs, what = expression) {
        const start = Date.now();
        while (!(await this.evaluate(`(() => { try { return ${expression}; } catch { return false; } })()`))) {
            if (Date.now() - start > timeoutMs) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
            await new Promise((r) => setTimeout(r, 50));
        }
        return Date.now() - start;
    }

    errors() { return this.console.filter((m) => m.level === 'error'); }

    async close() { await this.browser.send('Target.closeTarget', {targetId: this.targetId}); }
}
