// What the panel's `status` line says, polled for the buttons' feedbacks and variables.
import { EventEmitter } from 'node:events'
import type { Sender } from './Holds.js'

export interface PanelStatus {
	connected: boolean
	loggedIn: boolean
	linkUp: boolean
	moving: boolean
	camera: number | undefined
	cameraName: string
	protocol: string
	port: string
}

export const kDisconnected: PanelStatus = {
	connected: false,
	loggedIn: false,
	linkUp: false,
	moving: false,
	camera: undefined,
	cameraName: '',
	protocol: '',
	port: '',
}

function decode(value: string): string {
	try {
		return decodeURIComponent(value)
	} catch {
		return value
	}
}

/**
 * `ok camera=1 protocol=Pelco-P port=COM1 link=up logged-in=yes moving=no camera-name=Gate`
 * (camera-name percent-encoded, and absent from panels without names). `error locked`, the
 * answer of a panel not logged in, is connected and not logged in.
 */
export function parseStatus(answer: string): PanelStatus {
	if (!answer.startsWith('ok ')) return { ...kDisconnected, connected: true }
	const fields = new Map<string, string>()
	for (const word of answer.slice(3).split(' ')) {
		const at = word.indexOf('=')
		if (at > 0) fields.set(word.slice(0, at), word.slice(at + 1))
	}
	const camera = Number(fields.get('camera'))
	return {
		connected: true,
		loggedIn: fields.get('logged-in') === 'yes',
		linkUp: fields.get('link') === 'up',
		moving: fields.get('moving') === 'yes',
		camera: Number.isInteger(camera) && camera > 0 ? camera : undefined,
		cameraName: decode(fields.get('camera-name') ?? ''),
		protocol: fields.get('protocol') ?? '',
		port: fields.get('port') ?? '',
	}
}

/** Events: 'status' (PanelStatus), whenever what it says changes. */
export class StatusPoller extends EventEmitter {
	readonly #link: Sender
	readonly #intervalMs: number
	#timer: NodeJS.Timeout | null = null
	#asking = false
	#last: PanelStatus = kDisconnected

	constructor(link: Sender, intervalMs = 500) {
		super()
		this.#link = link
		this.#intervalMs = intervalMs
	}

	get last(): PanelStatus {
		return this.#last
	}

	start(): void {
		if (this.#timer) return
		this.#timer = setInterval(() => void this.poll(), this.#intervalMs)
	}

	stop(): void {
		if (this.#timer) clearInterval(this.#timer)
		this.#timer = null
	}

	/** The connection is gone: nothing is known until the next answer. */
	lost(): void {
		this.#set(kDisconnected)
	}

	/** Asks now (at most one question at a time); resolves with what is known after. */
	async poll(): Promise<PanelStatus> {
		if (!this.#link.ready || this.#asking) return this.#last
		this.#asking = true
		try {
			this.#set(parseStatus(await this.#link.send('status')))
		} catch {
			// Not sent or never answered: the link's 'down' says so.
		} finally {
			this.#asking = false
		}
		return this.#last
	}

	#set(status: PanelStatus): void {
		const before = this.#last
		this.#last = status
		if (JSON.stringify(before) !== JSON.stringify(status)) this.emit('status', status)
	}
}
