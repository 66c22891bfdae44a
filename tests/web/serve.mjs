// python3's web server on a free port of 127.0.0.1, serving one folder, as a visitor's server would.
import {spawn} from 'node:child_process';

export async function serveFolder(folder) {
    const server = spawn(
        'python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '-d', folder],
        {stdio: ['ignore', 'pipe', 'pipe']});
    let output = '';
    server.stdout.on('data', (chunk) => { output += chunk; });
    for (let i = 0; i < 200; i++) {
        const match = /port (\d+)/.exec(output);
        if (match) return {server, origin: `http://127.0.0.1:${match[1]}`};
        await new Promise((r) => setTimeout(r, 25));
    }
    server.kill();
    throw new Error(`the web server did not start: ${output}`);
}
