// One connection to the panel's remote port: authenticates first on every connect, answers each
// command with the line that came back for it, and reconnects on its own. Imports nothing of
// Companion, so it runs (and is tested) under any Node from 18 on.
import { EventEmitter } from 'node:events'
import net from 'node:net'

export type LogLevel = 'debug' | 'info' | 'warn' | 'error'
export type Log = (level: LogLevel, message: string) => void

export interface LinkOptions {
	host: string
	port: number
	token: string
	/** The first reconnect waits this long; each failure doubles it up to reconnectMaxMs. */
	reconnectMs?: number
	reconnectMaxMs?: number
	/** A command whose answer has not come by then closes the connection (the order is lost). */
	answerTimeoutMs?: number
	log?: Log
}

export type LinkState = 'stopped' | 'connecting' | 'authenticating' | 'ready' | 'waiting'

/** A command the link could not send, or whose answer never came. */
export class NotSent extends Error {}

interface Pending {
	command: string
	quiet: boolean
	resolve: (answer: string) => void
	reject: (error: Error) => void
}

// The panel takes at most 256 bytes a line; longer ones close the connection.
const kMaxLine = 256

/** What a log line may say of a command: never the token. */
export function shown(command: string): string {
	return /^\s*auth(\s|$)/i.test(command) ? 'auth ****' : command
}

/** A token the panel can take: one word of printable ASCII, so `auth TOKEN` stays one line. */
export function usableToken(token: string): boolean {
	return /^[\x21-\x7e]{1,128}$/.test(token)
}

/**
 * Events: 'ready' (authenticated), 'down' (reason: the connection ended or failed; every
 * command still waiting was refused), 'authFailed' (answer).
 */
export class PanelLink extends EventEmitter {
	readonly #options: Required<Omit<LinkOptions, 'log'>>
	readonly #log: Log
	#socket: net.Socket | null = null
	#state: LinkState = 'stopped'
	#buffer = ''
	#queue: Pending[] = []
	#retry: NodeJS.Timeout | null = null
	#answerTimer: NodeJS.Timeout | null = null
	#delay: number
	#lastDown = ''

	constructor(options: LinkOptions) {
		super()
		this.#options = {
			reconnectMs: 2000,
			reconnectMaxMs: 10000,
			answerTimeoutMs: 5000,
			...options,
		}
		this.#log = options.log ?? (() => undefined)
		this.#delay = this.#options.reconnectMs
	}

	get state(): LinkState {
		return this.#state
	}

	get ready(): boolean {
		return this.#state === 'ready'
	}

	start(): void {
		if (this.#state !== 'stopped') return
		if (!usableToken(this.#options.token)) {
			this.#log('error', 'The token is not one word of printable characters: not connecting')
			return
		}
		this.#connect()
	}

	/** Closes the connection after what was written (a stop, say) has gone out. */
	stop(): void {
		this.#state = 'stopped'
		if (this.#retry) clearTimeout(this.#retry)
		this.#retry = null
		this.#close('the module stopped', true)
	}

	/**
	 * Sends one command and resolves with its answer line (`ok ...` or `error ...`). Refused,
	 * with a log line, while the connection is not authenticated. `quiet`: no debug lines for it
	 * (the polls and refreshes that go out several times a second).
	 */
	async send(command: string, quiet = false): Promise<string> {
		if (/[\r\n]/.test(command) || Buffer.byteLength(command) + 1 > kMaxLine) {
			this.#log('error', `Not sent, not one line of at most ${kMaxLine - 1} bytes: ${shown(command).slice(0, 60)}`)
			throw new NotSent('not one line')
		}
		if (this.#state !== 'ready') {
			this.#log('warn', `Not sent, the panel is not connected and authenticated (${this.#state}): ${shown(command)}`)
			throw new NotSent(`not connected: ${shown(command)}`)
		}
		return this.#write(command, quiet)
	}

	async #write(command: string, quiet = false): Promise<string> {
		return new Promise((resolve, reject) => {
			this.#queue.push({ command, quiet, resolve, reject })
			if (!quiet) this.#log('debug', `> ${shown(command)}`)
			this.#socket?.write(command + '\n')
			this.#armAnswerTimer()
		})
	}

	#armAnswerTimer(): void {
		if (this.#answerTimer || this.#queue.length === 0) return
		this.#answerTimer = setTimeout(() => {
			this.#answerTimer = null
			const first = this.#queue[0]
			this.#log('warn', `No answer to "${first ? shown(first.command) : ''}" in time: reconnecting`)
			this.#close('no answer from the panel', false)
		}, this.#options.answerTimeoutMs)
	}

	#connect(): void {
		this.#retry = null
		this.#state = 'connecting'
		this.#buffer = ''
		const socket = net.createConnection({ host: this.#options.host, port: this.#options.port })
		this.#socket = socket
		socket.setNoDelay(true)
		socket.setEncoding('utf8')
		socket.on('connect', () => {
			if (this.#socket !== socket) return
			this.#state = 'authenticating'
			// The token goes first on every connection, before any command can.
			this.#write(`auth ${this.#options.token}`).then(
				(answer) => {
					if (this.#socket !== socket) return
					if (answer === 'ok') {
						this.#state = 'ready'
						this.#delay = this.#options.reconnectMs
						this.#lastDown = ''
						this.#log('info', `Connected to the panel at ${this.#options.host}:${this.#options.port}`)
						this.emit('ready')
					} else if (answer === 'error busy') {
						// Too many token checks waiting on the panel: not a verdict on this token.
						this.#log('warn', 'The panel is busy checking tokens: trying again')
						this.#close('the panel was busy', false)
					} else {
						this.#log('error', `The panel refused the token: ${answer}`)
						this.emit('authFailed', answer)
						this.#close(`token refused (${answer})`, false)
					}
				},
				() => undefined,
			)
		})
		socket.on('data', (chunk: string) => {
			if (this.#socket === socket) this.#received(chunk)
		})
		socket.on('error', (error: Error) => {
			if (this.#socket === socket) this.#close(error.message, false)
		})
		socket.on('close', () => {
			if (this.#socket === socket) this.#close('the panel closed the connection', false)
		})
	}

	#received(chunk: string): void {
		this.#buffer += chunk
		let end: number
		while ((end = this.#buffer.indexOf('\n')) >= 0) {
			const line = this.#buffer.slice(0, end).replace(/\r$/, '')
			this.#buffer = this.#buffer.slice(end + 1)
			const pending = this.#queue.shift()
			if (this.#answerTimer) clearTimeout(this.#answerTimer)
			this.#answerTimer = null
			this.#armAnswerTimer()
			if (!pending) {
				// The panel's last word before it closes (a refused line, `error busy`).
				this.#log('warn', `The panel said: ${line}`)
				continue
			}
			if (!pending.quiet) this.#log('debug', `< ${line} (${shown(pending.command)})`)
			pending.resolve(line)
		}
	}

	#close(reason: string, graceful: boolean): void {
		const socket = this.#socket
		if (!socket) return
		this.#socket = null
		if (this.#answerTimer) clearTimeout(this.#answerTimer)
		this.#answerTimer = null
		const wasReady = this.#state === 'ready'
		// Graceful: what was written (a stop) goes out first; the panel need not close its side.
		if (graceful) socket.end(() => socket.destroy())
		else socket.destroy()
		const waiting = this.#queue
		this.#queue = []
		for (const pending of waiting) pending.reject(new NotSent(`${reason}: ${shown(pending.command)}`))
		if (wasReady || reason !== this.#lastDown) {
			this.#log(graceful ? 'info' : 'warn', `Disconnected from the panel: ${reason}`)
		}
		this.#lastDown = reason
		if (this.#state !== 'stopped') {
			this.#state = 'waiting'
			const delay = this.#delay
			this.#delay = Math.min(this.#delay * 2, this.#options.reconnectMaxMs)
			this.#retry = setTimeout(() => this.#connect(), delay)
		}
		this.emit('down', reason)
	}
}
