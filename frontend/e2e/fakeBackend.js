// A scripted back end for the built page in a browser: installed before the page's script runs.
// Answers come from `window.__fakeAnswers` (set by the test), events are sent with
// `window.__fake.emit(name, payload)`, and every call is recorded in `window.__fake.calls`.
// GetRules answers `window.__fakeRules` where the loader put the back end's rules there.
;(function () {
  const listeners = new Map()
  const calls = []
  const answers = Object.assign(
    {
      IsMaximised: false,
      GetConfig: {
        theme: 'light',
        outputDir: '',
        namingRule: '{name}_{codec}',
        preferredAccel: '',
        stallTimeout: 120,
      },
      SaveConfig: null,
      GetTasks: [],
      GetGPUInfo: [
        {
          name: 'CPU',
          vendor: 'cpu',
          encoders: [{ name: 'libx264', codec: 'h264', label: 'H.264 (libx264)', available: true }],
        },
      ],
      GetHardwareEncoders: [],
      CheckFFmpeg: {
        ffmpegPath: '/usr/bin/ffmpeg',
        ffprobePath: '/usr/bin/ffprobe',
        ffmpegVer: 'ffmpeg version x',
        ffprobeVer: 'ffprobe version x',
      },
      SetHWAccel: null,
      MinimizeWindow: null,
      MaximizeWindow: null,
      CloseWindow: null,
      CancelTask: null,
      RemoveTask: null,
      PauseTask: null,
      ResumeTask: null,
      MoveTask: null,
      CancelAll: null,
      // The choice made last, read back when the drawer opens.
      SetWhenDone(action) {
        answers.GetWhenDone = { action, countdown: -1 }
        return null
      },
      GetWhenDone: { action: 'none', countdown: -1 },
      GetRecovery: { unfinished: 0, problem: '' },
      // A built-in and a user preset of each job, so the preset menu is drawn as users see it.
      GetPresets: ['encode', 'remux', 'burn'].flatMap((job) => [
        { name: 'High quality archive', job, builtIn: true, settings: {} },
        { name: 'Small files for sharing online', job, builtIn: false, settings: {} },
      ]),
      GetPresetDefaults: { encode: '', remux: '', burn: '' },
      GetLanguage: { setting: 'system', language: 'zh' },
      // The finished tasks leave a GetTasks list, and their number is answered.
      ClearFinishedTasks() {
        const list = answers.GetTasks
        if (!Array.isArray(list)) return 0
        const finished = ['done', 'failed', 'canceled', 'interrupted']
        answers.GetTasks = list.filter((t) => !finished.includes(t.status))
        return list.length - answers.GetTasks.length
      },
      ...(window.__fakeRules ? { GetRules: window.__fakeRules } : {}),
      // The dialog with multiple selection gives what the one-file answer names.
      SelectInputFiles() {
        if (!('SelectInputFile' in answers)) return new Error('unknown method SelectInputFiles')
        const a = answers.SelectInputFile
        const v = typeof a === 'function' ? a() : a
        return v instanceof Error ? v : { paths: v ? [v] : [], refused: [] }
      },
    },
    window.__fakeAnswers || {},
  )
  window.__fake = {
    calls,
    answers,
    emit(name, payload) {
      for (const cb of listeners.get(name) || []) cb(payload)
    },
  }
  window.clipwright = {
    platform: 'linux',
    call(method, ...args) {
      calls.push({ method, args })
      if (!(method in answers)) return Promise.reject(new Error('unknown method ' + method))
      const a = answers[method]
      const v = typeof a === 'function' ? a(...args) : a
      return v instanceof Error ? Promise.reject(v) : Promise.resolve(JSON.parse(JSON.stringify(v ?? null)))
    },
    on(name, cb) {
      listeners.set(name, [...(listeners.get(name) || []), cb])
    },
  }
})()
