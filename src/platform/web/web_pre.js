// The page's address is the program's command line, read by the program's own option and
// playlist parsers:
//   play=3,4   the playlist: its entries become the lines of DEMO.TXT, the default playlist
//   seed=7     /SEED 7
//   fullscreen /FULLSCREEN (granted only where the browser allows it without a click)
// The recording options have no use in a page and are not passed on.
(function() {
var query = new URLSearchParams(window.location.search);
var args = [];
if (query.has('seed')) args.push('/SEED', query.get('seed'));
if (query.has('fullscreen')) args.push('/FULLSCREEN');
Module['arguments'] = args;
var playlist = query.get('play');
if (playlist === null) return;
var preRun = Module['preRun'] || [];
if (typeof preRun == 'function') preRun = [preRun];
preRun.push(function() { FS.writeFile('/DEMO.TXT', playlist.split(',').join('\n') + '\n'); });
Module['preRun'] = preRun;
})();
