// The page's side of the browser back end: the canvas, the keys, Web Audio, the start
// gesture and the status that tests read. The program calls the pv_* functions below; they
// reach the page's elements by their ids (index.html).
//
// window.palimorevansStatus, updated every second while the demo plays:
//   state       'loading', 'waiting' (for a click or a key), 'playing', 'finished' or 'error'
//   tick        the live tick count (70 a second)
//   frames      frames drawn on the canvas
//   underruns   the output pump's underrun count (as in the run report)
//   scene       the scene playing
//   audio       'worklet', 'script-processor' or 'off'
//   audioGaps   frames the browser's player had to play as silence because nothing had been
//               sent for them (the main thread stood still for longer than the sound ahead)
//   firstFrameMs  page load to the first frame drawn
//   startMs     the first animation frame (the shared set-up of sounds, fonts and model)
//   worstFrameMs  the longest animation frame after it
//   exitCode, report  once finished: the exit code and the run report's lines

var LibraryPalimorevans = {
    // The player's memory of the sound: samples by the audio-clock frame they are to be heard at,
    // in a buffer of 16384 frames. A frame sent again replaces its earlier copy (the ring ahead
    // of the play position is sent again as the pump fills it). A frame played with nothing sent
    // for it is silence, and counted as a gap once the sound has begun. Used in the AudioWorklet
    // (its source is sent there as text) and by the ScriptProcessorNode.
    $pvSoundTimeline: function() {
        var size = 16384;
        return {
            samples: new Float32Array(size),
            first: -1,  // the first frame ever sent: silence before it is not a gap
            end: -1,    // one past the last frame sent
            gaps: 0,
            push: function(at, samples) {
                if (this.first < 0) this.first = at;
                for (var i = 0; i < samples.length; i++) this.samples[(at + i) % size] = samples[i];
                this.end = Math.max(this.end, at + samples.length);
            },
            render: function(out, frame) {
                for (var i = 0; i < out.length; i++) {
                    var f = frame + i;
                    var held = this.first >= 0 && f >= this.first && f < this.end && f >= this.end - size;
                    out[i] = held ? this.samples[f % size] : 0;
                    if (!held && this.first >= 0 && f >= this.first) this.gaps++;
                }
            }
        };
    },

    // The AudioWorklet's code, run in the audio thread's own scope (it sees only its argument).
    $pvWorkletScope: function(makeTimeline) {
        class PalimorevansOutput extends AudioWorkletProcessor {
            constructor() {
                super();
                this.timeline = makeTimeline();
                this.reported = 0;
                this.port.onmessage = (event) => this.timeline.push(event.data.at, event.data.samples);
            }
            process(inputs, outputs) {
                this.timeline.render(outputs[0][0], currentFrame);
                // About once a second the page hears how many frames were missing.
                if (currentFrame - this.reported >= sampleRate) {
                    this.reported = currentFrame;
                    this.port.postMessage({gaps: this.timeline.gaps});
                }
                return true;
            }
        }
        registerProcessor('palimorevans-output', PalimorevansOutput);
    },

    $PV__deps: ['$pvSoundTimeline', '$pvWorkletScope'],
    $PV: {
        // How much later than its turn on the audio clock a ring frame is heard: enough for the
        // message to reach the worklet and for the audio thread's own rendering ahead of the clock
        // the main thread reads. A ScriptProcessorNode asks for each of its buffers about one
        // buffer ahead, so it needs more.
        workletLeadFrames: 512,
        scriptLeadFrames: 1024,
        scriptBufferFrames: 1024,

        status: function(fields) { Object.assign(window.palimorevansStatus, fields); },
        element: function(id) { return document.getElementById(id); },
        message: function(text) {
            var message = PV.element('message');
            message.textContent = text;
            message.hidden = !text;
        },

        // The sound: an AudioContext made before anything asks for a click, so that a browser that
        // allows sound without a gesture starts without one. Its player is the worklet where the page may run one (a
        // secure context: https or this machine), else a ScriptProcessorNode.
        context: null,
        worklet: false,
        player: null,
        timeline: null,
        origin: 0,
        lead: 0,
        gaps: 0,
        // The context plays at the program's own rate, which the program hands over.
        prepareSound: function(rate) {
            var Context = window.AudioContext || window.webkitAudioContext;
            if (!Context) return Promise.resolve();
            try {
                PV.context = new Context({sampleRate: rate, latencyHint: 'interactive'});
            } catch (e) {
                PV.context = null;
                return Promise.resolve();
            }
            if (!PV.context.audioWorklet || typeof AudioWorkletNode == 'undefined') return Promise.resolve();
            var source = '(' + pvWorkletScope.toString() + ')(' + pvSoundTimeline.toString() + ');';
            var url = URL.createObjectURL(new Blob([source], {type: 'application/javascript'}));
            return PV.context.audioWorklet.addModule(url).then(
                function() { PV.worklet = true; }, function() { PV.worklet = false; });
        },
        contextFrame: function() { return Math.round(PV.context.currentTime * PV.context.sampleRate); },

        // The keys while the demo plays: Escape asks it to end (through the device's events, as on
        // the desktop); F11, Alt+Enter and a double click toggle fullscreen, which a browser grants
        // only inside the key's or the click's own handler. No other key has an effect.
        quitPending: false,
        onKey: function(event) {
            if (window.palimorevansStatus.state != 'playing') return;
            if (event.key == 'Escape') {
                PV.quitPending = true;
                event.preventDefault();
            } else if (event.key == 'F11' || (event.altKey && event.key == 'Enter')) {
                event.preventDefault();
                if (!event.repeat) PV.toggleFullscreen();
            }
        },
        toggleFullscreen: function() {
            var root = document.documentElement;
            var request = root.requestFullscreen || root.webkitRequestFullscreen;
            var exit = document.exitFullscreen || document.webkitExitFullscreen;
            var active = document.fullscreenElement || document.webkitFullscreenElement;
            if (!request || !exit) return;  // a browser without the Fullscreen API
            var result = active ? exit.call(document) : request.call(root);
            if (result && result.catch) result.catch(function() {});
        },

        begun: false,
        begin: function() {
            if (PV.begun) return;
            PV.begun = true;
            PV.message('');
            PV.status({state: 'playing'});
            window.addEventListener('keydown', PV.onKey);
            PV.element('screen').addEventListener('dblclick', function() {
                if (window.palimorevansStatus.state == 'playing') PV.toggleFullscreen();
            });
            _pv_begin();
        },

        canvas: null,
        canvasContext: null,
        frames: 0,

        // The text screen the run report is printed on, as the PC went back to text mode for it.
        inTextMode: false,
        textMode: function() {
            if (PV.inTextMode) return;
            PV.inTextMode = true;
            PV.element('picture').hidden = true;
            var text = PV.element('text');
            text.textContent = 'Fin de la démonstration.\n\n' + text.textContent;
            text.hidden = false;
        }
    },

    // Called by the program once it and its sounds are loaded, with the rate its sound plays
    // at: the sound is prepared, then the demo starts when the page allows it.
    pv_wait_for_start__deps: ['$PV'],
    pv_wait_for_start: function(rate) {
        // Whatever became of the sound, the demo starts: silent, if it must.
        var prepared = function() {
            var context = PV.context;
            if (!context || context.state == 'running') {
                PV.begin();
                return;
            }
            // A browser that allows sound resumes the context by itself; one that does not keeps it
            // suspended until a click or a key, which the page asks for.
            var ask = setTimeout(function() {
                if (PV.begun) return;
                PV.status({state: 'waiting'});
                PV.message('Cliquer pour commencer');
                var gesture = function(event) {
                    if (event) event.preventDefault();
                    window.removeEventListener('pointerdown', gesture);
                    window.removeEventListener('keydown', gesture);
                    context.resume().then(PV.begin, PV.begin);
                };
                window.addEventListener('pointerdown', gesture);
                window.addEventListener('keydown', gesture);
            }, 300);
            context.resume().then(
                function() {
                    clearTimeout(ask);
                    PV.begin();
                },
                function() {});
        };
        PV.prepareSound(rate).then(prepared, prepared);
    },

    pv_status__deps: ['$PV'],
    pv_status: function(tick, underruns, scene, startMs, worstFrameMs) {
        PV.status({
            tick: tick,
            underruns: underruns,
            scene: scene,
            frames: PV.frames,
            audioGaps: PV.gaps,
            startMs: Math.round(startMs),
            worstFrameMs: Math.round(worstFrameMs)
        });
    },

    pv_finished__deps: ['$PV'],
    pv_finished: function(exitCode) {
        PV.status({state: 'finished', exitCode: exitCode});
        PV.textMode();
        PV.element('text').append('\nRecharger la page pour la revoir.\n');
        if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(function() {});
    },

    // The picture: a 320x200 canvas; the page's style stretches it to 4:3 with sharp pixels.
    pv_picture_open__deps: ['$PV'],
    pv_picture_open: function(fullscreen) {
        PV.canvas = PV.element('picture');
        PV.canvasContext = PV.canvas ? PV.canvas.getContext('2d', {alpha: false}) : null;
        if (!PV.canvasContext) return 0;
        PV.canvas.hidden = false;
        PV.element('text').hidden = true;
        if (fullscreen && !document.fullscreenElement) PV.toggleFullscreen();
        return 1;
    },

    // Mode 3: the text screen that the run report is printed on.
    pv_picture_close__deps: ['$PV'],
    pv_picture_close: function() { PV.textMode(); },

    pv_picture_show__deps: ['$PV'],
    pv_picture_show: function(rgba) {
        var width = PV.canvas.width, height = PV.canvas.height;
        var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
        PV.canvasContext.putImageData(new ImageData(pixels, width, height), 0, 0);
        if (PV.frames++ == 0) PV.status({firstFrameMs: Math.round(performance.now())});
    },

    pv_quit_pending__deps: ['$PV'],
    pv_quit_pending: function() {
        var pending = PV.quitPending;
        PV.quitPending = false;
        return pending ? 1 : 0;
    },

    pv_audio_open__deps: ['$PV', '$pvSoundTimeline'],
    pv_audio_open: function() {
        var context = PV.context;
        if (!context || context.state != 'running') {
            PV.status({audio: 'off'});
            return 0;
        }
        try {
            if (PV.worklet) {
                PV.player = new AudioWorkletNode(
                    context, 'palimorevans-output', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
                PV.player.port.onmessage = function(event) { PV.gaps = event.data.gaps; };
                PV.lead = PV.workletLeadFrames;
            } else {
                PV.timeline = pvSoundTimeline();
                PV.player = context.createScriptProcessor(PV.scriptBufferFrames, 0, 1);
                PV.player.onaudioprocess = function(event) {
                    var frame = Math.round(event.playbackTime * context.sampleRate);
                    PV.timeline.render(event.outputBuffer.getChannelData(0), frame);
                    PV.gaps = PV.timeline.gaps;
                };
                PV.lead = PV.scriptLeadFrames;
            }
            PV.player.connect(context.destination);
        } catch (e) {
            PV.player = null;
            PV.status({audio: 'off'});
            return 0;
        }
        PV.origin = PV.contextFrame();
        PV.gaps = 0;
        PV.status({audio: PV.worklet ? 'worklet' : 'script-processor'});
        return 1;
    },

    // Frames of the audio clock since the output opened: the ring frames whose turn has come.
    pv_audio_due__deps: ['$PV'],
    pv_audio_due: function() { return PV.player ? PV.contextFrame() - PV.origin : 0; },

    // Ring frames as frames [first, first + count) of the stream, to be heard a lead after their
    // turn; a frame sent before replaces its earlier copy.
    pv_audio_send__deps: ['$PV'],
    pv_audio_send: function(frames, count, first) {
        if (!PV.player) return;
        var at = PV.origin + PV.lead + first;
        if (at + count <= PV.contextFrame()) return;  // all too late to be heard
        var samples = new Float32Array(count);
        var ring = HEAP16.subarray(frames >> 1, (frames >> 1) + count);
        for (var i = 0; i < count; i++) samples[i] = ring[i] / 32768;
        if (PV.worklet)
            PV.player.port.postMessage({at: at, samples: samples}, [samples.buffer]);
        else
            PV.timeline.push(at, samples);
    },

    pv_audio_close__deps: ['$PV'],
    pv_audio_close: function() {
        if (PV.player) PV.player.disconnect();
        PV.player = null;
        if (PV.context) PV.context.close().catch(function() {});
        PV.context = null;
    }
};

mergeInto(LibraryManager.library, LibraryPalimorevans);
