// The page around the show: the canvas and the line under it, the keys, the sleeps of the
// show's waits, and the sound. The program reaches it through the EM_JS functions of
// WebPlatform.cpp and app/WebMain.cpp; the page reaches the program through its quillmor*
// exports.
// Nothing here writes to the browser's console: the page is the show's console.

// The imports of a second instance of the program's module that renders the wave and does
// nothing else: the wave's code calls none of them.
function quillmorWaveImports() {
  return new Proxy({}, {get: () => new Proxy({}, {get: () => () => 0})});
}

// Hands a wave its changes: frame, remainder and divisor, one after another.
function quillmorWaveChanges(exports, renderer, changes) {
  for (let i = 0; i + 2 < changes.length; i += 3)
    exports.quillmorWaveChange(renderer, changes[i], changes[i + 1], changes[i + 2]);
}

// The audio worklet's processor: the program's own square wave (WaveRenderer). Its source and
// those of quillmorWaveImports and quillmorWaveChanges are handed to the worklet as they
// stand, so they refer to nothing else of the page.
function quillmorWaveProcessor() {
  class WaveProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.firstFrame = currentFrame;
      this.renderer = 0;
      this.waiting = [];
      this.late = 0;
      WebAssembly.instantiate(options.processorOptions.module, quillmorWaveImports()).then((made) => {
        this.exports = made.exports;
        this.renderer = made.exports.quillmorWaveStart(sampleRate, this.firstFrame);
        for (const change of this.waiting) this.change(change);
        this.waiting = null;
      }).catch((error) => this.port.postMessage({failed: String(error)}));
      this.port.onmessage = (message) => {
        if (this.renderer) this.change(message.data); else this.waiting.push(message.data);
      };
    }

    // The changes of one wake of the page.
    change(changes) {
      quillmorWaveChanges(this.exports, this.renderer, changes);
      const late = this.exports.quillmorWaveLate(this.renderer);
      if (late != this.late) this.port.postMessage({late: this.late = late});
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      if (this.renderer) {
        const at = this.exports.quillmorWaveRender(this.renderer, currentFrame, out.length);
        out.set(new Float32Array(this.exports.memory.buffer, at, out.length));
      }
      return true;
    }
  }
  registerProcessor('quillmor-wave', WaveProcessor);
}

(function () {
  const page = Module.quillmorPage = {};
  const scriptUrl = document.currentScript ? document.currentScript.src : location.href;
  const framedWidth = 672;   // the picture with the narrowest border, in dots
  const framedHeight = 432;
  const dotAspect = 1.2;     // a dot's height over its width at 4:3

  page.canvas = document.getElementById('quillmor');
  // Desynchronized: the canvas's pictures reach the screen without a rendering pass of the
  // whole page each time (in Chromium, a third of the page's busy time over the show). Where
  // the browser draws such a canvas straight to the display, the puts of a picture, all in one
  // task, could at worst be seen half done for one refresh.
  page.context = page.canvas.getContext('2d', {alpha: false, desynchronized: true});
  page.screen = document.getElementById('screen');
  page.status = document.getElementById('status');
  page.ended = false;
  page.sleeper = null;

  page.say = (text) => { page.status.textContent = text; };
  Module.print = Module.printErr = (text) => { page.say(text); };
  Module.onAbort = (what) => { page.say('quillmor: the program stopped: ' + what); };

  // The module from the same place as this script, by streaming where the server says what it
  // is, else from its bytes; the compiled module is kept for the audio worklet.
  Module.instantiateWasm = (imports, receive) => {
    const url = new URL('quillmor.wasm', scriptUrl);
    fetch(url, {credentials: 'same-origin'}).then((response) => {
      if (!response.ok) throw new Error(url.pathname + ': ' + response.status);
      const type = response.headers.get('Content-Type') || '';
      if (typeof WebAssembly.instantiateStreaming == 'function' && type.startsWith('application/wasm'))
        return WebAssembly.instantiateStreaming(response, imports);
      return response.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
    }).then((made) => {
      page.module = made.module;
      receive(made.instance, made.module);
    }).catch((error) => page.say('quillmor: the program could not be loaded: ' + error.message));
    return {};
  };

  page.query = () => location.search;

  // The canvas's size in pixels of the display: the fitted picture as large as the page has
  // room for, or the picture at one pixel a dot, shown at the given scale by the browser.
  page.layout = () => {
    const ratio = window.devicePixelRatio || 1;
    let width, height, shownWidth, shownHeight;
    if (page.scale > 0) {
      width = framedWidth;
      height = framedHeight;
      shownWidth = width * page.scale / ratio;
      shownHeight = height * page.scale / ratio;
    } else {
      const below = page.status.getBoundingClientRect().height + 24;
      const room = Math.max(Math.min(window.innerWidth, (window.innerHeight - below) *
                                     framedWidth / (framedHeight * dotAspect)), 64);
      width = Math.max(1, Math.round(room * ratio));
      height = Math.max(1, Math.round(width * framedHeight * dotAspect / framedWidth));
      shownWidth = width / ratio;
      shownHeight = height / ratio;
    }
    const changed = page.canvas.width != width || page.canvas.height != height;
    if (changed) {
      page.canvas.width = width;
      page.canvas.height = height;
    }
    page.canvas.style.width = shownWidth + 'px';
    page.canvas.style.height = shownHeight + 'px';
    return changed;
  };

  // The rectangles (x, y, width, height as int32 at `rects`) of the RGBA pixels at `pixels`.
  page.putRects = (pixels, width, height, rects, count) => {
    if (!page.image || page.imageBuffer !== HEAPU8.buffer || page.imagePixels !== pixels ||
        page.image.width != width || page.image.height != height) {
      page.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                                 width, height);
      page.imageBuffer = HEAPU8.buffer;
      page.imagePixels = pixels;
    }
    for (let i = 0, at = rects >> 2; i < count; ++i, at += 4)
      page.context.putImageData(page.image, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2],
                                HEAP32[at + 3]);
    if (!page.drawn) {
      page.drawn = true;
      performance.mark('quillmor-first-frame');
    }
  };

  // One pass of a wait: back to the browser until the time is up or the page wakes it. The
  // tone changes of the pass go to the wave together, as the pass ends. A long sleep ends a
  // little early (the wait looks again and sleeps the rest): Firefox has woken the page 20 to
  // 30 ms late from sleeps of a fifth of a second, late enough to make a tone change late.
  page.wakeEarlyMs = 30;
  page.sleep = (ms) => Asyncify.handleSleep((wakeUp) => {
    page.audio.flush();
    let timer = 0;
    page.sleeper = () => {
      if (timer) clearTimeout(timer);
      page.sleeper = null;
      wakeUp();
    };
    if (ms >= 2 * page.wakeEarlyMs) ms -= page.wakeEarlyMs;
    if (ms >= 0) timer = setTimeout(page.sleeper, ms);
  });
  page.wake = () => { if (page.sleeper) page.sleeper(); };

  page.toggleFullScreen = () => {
    if (document.fullscreenElement) {
      if (document.exitFullscreen) document.exitFullscreen().catch(() => {});
    } else if (page.screen.requestFullscreen) {
      page.screen.requestFullscreen().then(() => {
        // Where the browser can, the keys it keeps for itself (Ctrl+W, Ctrl+T) go to the show
        // while it is full screen.
        if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
      }, () => {});
    }
  };

  const modifierState = (event, key) => event.getModifierState && event.getModifierState(key);
  const onKey = (event, up) => {
    if (page.ended || event.isComposing) return;
    const code = event.code || '';
    for (let i = 0; i < code.length && i < page.keyBufferSize - 1; ++i)
      HEAPU8[page.keyBuffer + i] = code.charCodeAt(i) & 0x7F;
    HEAPU8[page.keyBuffer + Math.min(code.length, page.keyBufferSize - 1)] = 0;
    const characters = Array.from(event.key || '');
    const character = characters.length == 1 ? characters[0].codePointAt(0) : 0;
    const modifiers = (event.shiftKey ? 0x01 : 0) | (event.altKey ? 0x02 : 0) |
                      (event.ctrlKey ? 0x04 : 0) | (modifierState(event, 'ScrollLock') ? 0x10 : 0) |
                      (modifierState(event, 'CapsLock') ? 0x40 : 0) |
                      (modifierState(event, 'NumLock') ? 0x80 : 0);
    const handled = Module._quillmorKey(page.platform, up ? 1 : 0, character,
                                        event.key == 'Dead' ? 1 : 0, event.repeat ? 1 : 0,
                                        modifiers, modifierState(event, 'AltGraph') ? 1 : 0);
    if (handled == 0) return;
    event.preventDefault();
    if (!up) page.audio.start();  // a key is the user's leave for the sound
    if (handled == 2) page.toggleFullScreen();
    page.wake();
  };
  const keyDown = (event) => onKey(event, false);
  const keyUp = (event) => onKey(event, true);
  const focusLost = () => {
    if (page.ended) return;
    Module._quillmorFocusLost(page.platform);
    page.wake();
  };
  const resized = () => {
    if (page.ended || !page.layout()) return;
    Module._quillmorResized(page.platform, page.canvas.width, page.canvas.height);
    page.wake();
  };
  const button = document.getElementById('full');
  button.addEventListener('mousedown', (event) => event.preventDefault());  // keeps the focus
  button.addEventListener('click', () => {
    page.audio.start();
    page.toggleFullScreen();
  });

  // The program has made its platform: from now on the page's keys are the show's.
  page.start = (platform, keyBuffer, keyBufferSize, scale, mute) => {
    page.platform = platform;
    page.keyBuffer = keyBuffer;
    page.keyBufferSize = keyBufferSize;
    page.scale = scale;
    page.mute = mute;
    page.layout();
    window.addEventListener('keydown', keyDown, true);
    window.addEventListener('keyup', keyUp, true);
    window.addEventListener('blur', focusLost);
    window.addEventListener('resize', resized);
    document.addEventListener('fullscreenchange', resized);
  };

  // The show has ended: the keys are the browser's again, and the sound goes once the silence
  // has played.
  page.end = (text) => {
    page.ended = true;
    window.removeEventListener('keydown', keyDown, true);
    window.removeEventListener('keyup', keyUp, true);
    page.say(text);
    document.documentElement.dataset.quillmor = 'ended';
    page.audio.flush();
    page.audio.end();
  };

  // The sound: an audio context opened by the first key, the wave rendered in an audio worklet
  // or, where there are none, by a script processor on the page.
  page.audio = {
    context: null,
    post: null,   // hands changes (frame, remainder, divisor, ...) to the wave, once it is there
    pending: [],  // the changes of this pass of the show, not yet handed on
    lead: 0,      // frames the renderer runs ahead of the context's clock
    lateChanges: 0,     // changes that reached the wave after their sample
    delayedChanges: 0,  // changes the page sent later than their sample, after a stall

    start() {
      if (this.context || page.mute || page.ended || !page.module) return;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        this.context = new Context({latencyHint: 'interactive'});
      } catch (error) {
        return;
      }
      const context = this.context;
      if (context.state != 'running' && context.resume) context.resume().catch(() => {});
      if (!context.audioWorklet || typeof AudioWorkletNode != 'function') {
        this.startScriptProcessor();
        return;
      }
      const source = [quillmorWaveImports, quillmorWaveChanges].join('\n') + '\n(' +
                     quillmorWaveProcessor.toString() + ')();';
      const url = URL.createObjectURL(new Blob([source], {type: 'application/javascript'}));
      context.audioWorklet.addModule(url).then(() => {
        const node = new AudioWorkletNode(context, 'quillmor-wave', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
          processorOptions: {module: page.module},
        });
        node.port.onmessage = (message) => {
          if (message.data.failed) {
            // The worklet could not make the wave: the page makes it.
            this.failure = message.data.failed;
            node.disconnect();
            this.post = null;
            this.startScriptProcessor();
          } else {
            this.lateChanges = message.data.late;
          }
        };
        node.onprocessorerror = () => { this.failure = 'processorerror'; };
        node.connect(context.destination);
        this.post = (change) => node.port.postMessage(change);
      }, () => this.startScriptProcessor()).finally(() => URL.revokeObjectURL(url));
    },

    startScriptProcessor() {
      const context = this.context;
      if (!context.createScriptProcessor) return;
      const frames = 1024;
      WebAssembly.instantiate(page.module, quillmorWaveImports()).then((made) => {
        const exports = made.exports;
        const renderer = exports.quillmorWaveStart(context.sampleRate,
                                                   Math.round(context.currentTime * context.sampleRate));
        const node = context.createScriptProcessor(frames, 0, 1);
        node.onaudioprocess = (event) => {
          const at = Math.round(event.playbackTime * context.sampleRate);
          const out = event.outputBuffer.getChannelData(0);
          const samples = exports.quillmorWaveRender(renderer, at, out.length);
          out.set(new Float32Array(exports.memory.buffer, samples, out.length));
        };
        node.connect(context.destination);
        this.lead = 2 * frames;
        this.post = (changes) => quillmorWaveChanges(exports, renderer, changes);
      }, () => {});
    },

    // The frame the audio renders now, or -1 while no audio runs. A browser may move
    // currentTime only in steps of its audio callback (Firefox: about 20 ms, and only between
    // the page's tasks): a sleep worked out from a clock a step behind wakes a step late and
    // sends its tone changes that much closer to their samples. So the clock is read as the
    // page's clock plus the audio clock's lead over it, the most seen (a reading just after a
    // step shows it whole), let go by a millisecond a second to follow a drift between the
    // two and taken afresh when a reading falls more than a step below it (the audio stopped
    // for a while); never more than a step after currentTime, and never going back.
    frame() {
      const context = this.context;
      if (!context || !this.post || context.state != 'running') return -1;
      const time = context.currentTime;
      const now = performance.now() / 1000;
      const seen = time - now;
      const held = this.clockLead - (now - this.clockSeenAt) * 0.001;
      this.clockLead = seen > held || seen < held - this.stepMost ? seen : held;
      this.clockSeenAt = now;
      const fresh = Math.min(now + this.clockLead, time + this.stepMost);
      this.lastFrame = Math.max(fresh * context.sampleRate + this.lead, this.lastFrame);
      return this.lastFrame;
    },
    stepMost: 0.025,  // s: the longest step of currentTime this allows for
    clockLead: 0,     // s: the audio clock's lead over the page's, as last worked out
    clockSeenAt: 0,
    lastFrame: -1,
    rate() { return this.context ? this.context.sampleRate : 0; },
    send(frame, remainder, divisor) { if (this.post) this.pending.push(frame, remainder, divisor); },
    // One message for all the changes of a pass, rather than one each.
    flush() {
      if (this.pending.length == 0) return;
      if (this.post) this.post(this.pending);
      this.pending = [];
    },

    end() {
      const context = this.context;
      if (!context) return;
      setTimeout(() => { context.close().catch(() => {}); }, 500);
    },
  };
})();
